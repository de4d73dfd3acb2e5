// Layout items: what a report block is made of, and how a block becomes
// bytes. Every record ends with CR LF; columns count bytes from 1.
#pragma once

#include <array>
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

// Carries out a layout's items as rendering would, without values: calls
// placed(item, at, filled) for each text or field, whose bytes go at offset
// `at` of a record of `filled` bytes so far, and ended(length) as each
// record ends, the last one included.
template <class Placed, class Ended>
constexpr void walkLayout(Layout layout, Placed placed, Ended ended) {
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
                ended(record.length);
                record = {};
                break;
            default: {
                const int filled = record.length;
                placed(item, record.place(itemBytes(item)), filled);
                break;
            }
        }
    }
    ended(record.length);
}

// The bytes of a block whose every field has its value. Since each field
// writes exactly its width, the count follows from the layout alone; a
// block whose values run out early renders fewer.
constexpr std::size_t renderedLength(Layout layout) {
    std::size_t total = 0;
    walkLayout(layout, [](const LayoutItem&, int, int) {},
               [&](int length) { total += static_cast<std::size_t>(length) + 2; });
    return total;
}

// Writes the bytes of all records of one block at the start of `buffer`,
// which must hold renderedLength(layout) bytes, and returns their count.
// Nothing else is written, whatever `buffer` held before.
std::size_t renderBlock(Layout layout, std::span<const FieldValue> values, std::span<char> buffer);

// A field's place in a fixed record: its offset from the record's start.
struct FieldSlot {
    ItemKind kind;
    int offset;
    int width;
    int digits;
};

constexpr int fieldCount(Layout layout) {
    int count = 0;
    for (const LayoutItem& item : layout) {
        count += item.kind == ItemKind::IntegerField || item.kind == ItemKind::ScientificField ? 1 : 0;
    }
    return count;
}

// A block of one record in which no item writes over an earlier one's
// bytes, worked out from its layout once: its bytes with the texts, the
// blanks and the CR LF in place, and where each field goes. Copying the
// bytes and writing each value into its slot gives what renderBlock gives,
// without going through the items again.
template <std::size_t length, std::size_t fields>
struct RecordTemplate {
    std::array<char, length> bytes{};  // CR LF included; the fields' bytes are left for the values
    std::array<FieldSlot, fields> slots{};
};

// The template of `layout`. A layout with a record break, or one in which
// an item would write over bytes already written, is not a fixed record:
// building its template does not compile.
template <const Layout& layout>
constexpr auto recordTemplate() {
    RecordTemplate<renderedLength(layout), static_cast<std::size_t>(fieldCount(layout))> result;
    std::size_t field = 0;
    int records = 0;
    const auto placed = [&](const LayoutItem& item, int at, int filled) {
        const int count = itemBytes(item);
        if (count == 0) throw "every item of a fixed record writes bytes";
        if (at < filled) throw "an item of a fixed record writes over an earlier one";
        for (int column = filled; column < at; ++column) {
            result.bytes[static_cast<std::size_t>(column)] = ' ';
        }
        if (item.kind == ItemKind::Text) {
            for (int i = 0; i < count; ++i) {
                result.bytes[static_cast<std::size_t>(at + i)] = item.text[static_cast<std::size_t>(i)];
            }
        } else {
            result.slots[field++] = {item.kind, at, count, item.digits < 0 ? 0 : item.digits};
        }
    };
    const auto ended = [&](int length) {
        if (++records > 1) throw "a fixed record has no record break";
        result.bytes[static_cast<std::size_t>(length)] = '\r';
        result.bytes[static_cast<std::size_t>(length) + 1] = '\n';
    };
    walkLayout(layout, placed, ended);
    return result;
}

}  // namespace quorvet
