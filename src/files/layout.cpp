// Turning report blocks into bytes: the record rules of the layout items.
// Each block starts a new record at column 1; every record ends with CR LF.
#include "files/layout.h"

#include <cstring>

#include "files/fields.h"

namespace quorvet {

std::size_t renderBlock(Layout layout, std::span<const FieldValue> values, std::span<char> buffer) {
    char* const start = buffer.data();
    std::size_t recordStart = 0;  // offset of the current record in `buffer`
    RecordCursor record;
    // Where `count` bytes go; columns that a move passed over become blanks
    // first. Columns already written stay as they are until overwritten.
    const auto place = [&](int count) {
        const int filled = record.length;
        const int at = record.place(count);
        char* const recordBytes = start + recordStart;
        if (count > 0 && at > filled) {
            std::memset(recordBytes + filled, ' ', static_cast<std::size_t>(at - filled));
        }
        return recordBytes + (count > 0 ? at : 0);
    };
    const auto endRecord = [&] {
        char* const end = start + recordStart + record.length;
        end[0] = '\r';
        end[1] = '\n';
        recordStart += static_cast<std::size_t>(record.length) + 2;
        record = {};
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
                const int width = itemBytes(*item);
                char* at = place(width);
                if (item->kind == ItemKind::IntegerField) {
                    writeIntegerField(at, values[next++].integer, width);
                } else {
                    writeScientificField(at, values[next++].real, width, item->digits < 0 ? 0 : item->digits);
                }
                break;
            }
            case ItemKind::Text:
                std::memcpy(place(itemBytes(*item)), item->text.data(), item->text.size());
                break;
            case ItemKind::Blanks:
                record.column += item->width;
                break;
            case ItemKind::TabTo:
                record.column = item->width;
                break;
            case ItemKind::RecordBreak:
                endRecord();
                break;
        }
    }
    endRecord();
    return recordStart;
}

}  // namespace quorvet
