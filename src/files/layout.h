// Layout items: what a report block is made of, and how a block becomes
// bytes. Every record ends with CR LF; columns count bytes from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

// The bytes that a Text or field item writes: a field writes its whole
// width whatever its value.
constexpr int itemBytes(const LayoutItem& item) {
    if (item.kind == ItemKind::Text) {
        return static_cast<int>(item.text.size());
    }
    return item.width < 0 ? 0 : item.width;
}

// The record being built: its length and the column of its next byte.
struct RecordCursor {
    int length = 0;
    int column = 1;

    // Where `count` bytes go, as an offset from the record's start; the
    // column moves past them. A move that no byte follows adds nothing.
    constexpr int place(int count) {
        if (column < 1) {
            column = 1;
        }
        const int at = column - 1;
        if (count > 0) {
            column += count;
            length = column - 1 > length ? column - 1 : length;
        }
        return at;
    }
};

// The bytes of a block whose every field has its value. Since each field
// writes exactly its width, the count follows from the layout alone; a
// block whose values run out early renders fewer.
constexpr std::size_t renderedLength(Layout layout) {
    std::size_t total = 0;
    RecordCursor record;
    for (const LayoutItem& item : layout) {
        switch (item.kind) {
            case ItemKind::Blanks:
                record.column += item.width;
                break;
            case ItemKind::TabTo:
                record.column = item.width;
                break;
            case ItemKind::RecordBreak:
                total += static_cast<std::size_t>(record.length) + 2;
                record = {};
                break;
            default:
                record.place(itemBytes(item));
                break;
        }
    }
    return total + static_cast<std::size_t>(record.length) + 2;
}

// Writes the bytes of all records of one block at the start of `room`,
// which must hold renderedLength(layout) bytes, and returns their count.
// Nothing else is written, whatever `room` held before.
std::size_t renderBlock(Layout layout, std::span<const FieldValue> values, std::span<char> room);

}  // namespace quorvet
