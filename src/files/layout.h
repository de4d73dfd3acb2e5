// Layout items: what a report block is made of, and how a block becomes
// bytes. Every record ends with CR LF; columns count bytes from 1.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvet {

enum class ItemKind : std::uint8_t { Blanks, TabTo, Text, IntegerField, ScientificField, RecordBreak };

struct LayoutItem {
    ItemKind kind;
    int width = 0;   // Blanks: count; TabTo: column; fields: width
    int digits = 0;  // ScientificField: digits after the point
    std::string_view text{};
};

constexpr LayoutItem Blanks(int count) { return {ItemKind::Blanks, count}; }
constexpr LayoutItem TabTo(int column) { return {ItemKind::TabTo, column}; }
constexpr LayoutItem Text(std::string_view bytes) { return {ItemKind::Text, 0, 0, bytes}; }
constexpr LayoutItem IntegerField(int width) { return {ItemKind::IntegerField, width}; }
constexpr LayoutItem ScientificField(int width, int digits) {
    return {ItemKind::ScientificField, width, digits};
}
constexpr LayoutItem RecordBreak() { return {ItemKind::RecordBreak}; }

// One value of a block, for the field item that takes it.
struct FieldValue {
    double real = 0;
    std::int32_t integer = 0;
};
constexpr FieldValue integerValue(std::int32_t value) { return {0, value}; }
constexpr FieldValue realValue(double value) { return {value, 0}; }

using Layout = std::span<const LayoutItem>;

// Appends the bytes of all records of one block to `out`.
void renderBlock(Layout layout, std::span<const FieldValue> values, std::string& out);

}  // namespace quorvet
