// Turning report blocks into bytes: the record rules of the layout items.
// Each block starts a new record at column 1; every record ends with CR LF.
#include "files/layout.h"

#include <cstring>

#include "files/fields.h"

namespace quorvet {

void renderBlock(Layout layout, std::span<const FieldValue> values, std::string& out) {
    // The block is built in blank-filled room, so that the columns a move
    // passes over are blanks already; the room grows when a write needs
    // more, and is cut to the bytes written at the end.
    const std::size_t blockStart = out.size();
    constexpr std::size_t roomStep = 256;
    out.resize(blockStart + roomStep, ' ');
    std::size_t record = blockStart;  // where the current record starts
    int length = 0;                   // its bytes
    int column = 1;                   // where its next byte goes
    // Where `count` bytes go; the column moves past them.
    const auto place = [&](int count) {
        if (column < 1) {
            column = 1;
        }
        if (count == 0) {
            return out.data() + record;  // nothing written, so the move adds nothing
        }
        const std::size_t at = record + static_cast<std::size_t>(column - 1);
        const std::size_t end = at + static_cast<std::size_t>(count) + 2;  // room for CR LF after it
        if (end > out.size()) {
            out.resize(end + roomStep, ' ');
        }
        column += count;
        length = column - 1 > length ? column - 1 : length;
        return out.data() + at;
    };
    const auto endRecord = [&] {
        char* end = out.data() + record + length;
        end[0] = '\r';
        end[1] = '\n';
        record += static_cast<std::size_t>(length) + 2;
        if (record + 2 > out.size()) {
            out.resize(record + roomStep, ' ');
        }
        length = 0;
        column = 1;
    };

    std::size_t next = 0;
    bool valueLeft = true;  // false at a field for which no value is left: the block ends there
    for (auto item = layout.begin(); valueLeft && item != layout.end(); ++item) {
        switch (item->kind) {
            case ItemKind::IntegerField:
            case ItemKind::ScientificField: {
                if (next == values.size()) {
                    valueLeft = false;
                    break;
                }
                const int width = item->width < 0 ? 0 : item->width;
                char* at = place(width);
                if (item->kind == ItemKind::IntegerField) {
                    writeIntegerField(at, values[next++].integer, width);
                } else {
                    writeScientificField(at, values[next++].real, width, item->digits < 0 ? 0 : item->digits);
                }
                break;
            }
            case ItemKind::Text:
                std::memcpy(place(static_cast<int>(item->text.size())), item->text.data(), item->text.size());
                break;
            case ItemKind::Blanks:
                column += item->width;
                break;
            case ItemKind::TabTo:
                column = item->width;
                break;
            case ItemKind::RecordBreak:
                endRecord();
                break;
        }
    }
    endRecord();
    out.resize(record);
}

}  // namespace quorvet
