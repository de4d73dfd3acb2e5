// Fuzzing the field renderer against the slow exact decimal expansion of
// the unit tests, and renderBlock against the record rules written out
// plainly. The input is a list of operations, each an opcode byte and its
// operands (little-endian; missing bytes read as zero):
//   0 raw double: 8 bytes of bits, width byte, digits byte
//   1 integer: 4 bytes, width byte
//   2 decimal text: length byte, text (converted by strtod), width, digits
//   3 m * 2^e: m in 4 bytes, e in 2 bytes, width, digits
//   4 block: item count byte, items, then a byte whose low bit drops the
//     last value; items are a kind byte and its operands (see takeItem)
// Widths are 1 + byte % 40 (integers 1 + byte % 16), digits 1 + byte % 24.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exactDecimal.h"
#include "files/layout.h"
#include "process/ieeeDouble.h"
#include "renderForTests.h"

namespace {

using namespace quorvet;

// A cursor over the fuzzer's bytes, which it borrows. The position never passes size, and taking
// bytes past the end yields zeros without moving it, so an operation cut short still runs with
// defined operands.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    // Little-endian: bytes 34 12 (hex) taken as two give 0x1234, and with only 34 left, 0x34. At
    // most 8 bytes may be asked for, or the shift would exceed the 64-bit value.
    std::uint64_t take(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t byte = at < size ? data[at++] : 0;
            value |= byte << (8 * i);
        }
        return value;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)); }
    // Unlike take, this shortens the result at the end of the input instead of filling up with
    // zeros. The view points into the input itself.
    std::string_view bytes(std::size_t count) {
        if (count > size - at) count = size - at;
        std::string_view text(reinterpret_cast<const char*>(data + at), count);
        at += count;
        return text;
    }
};

[[noreturn]] void finding(const char* what, double value, const std::string& got, const std::string& expected) {
    std::fprintf(stderr, "renderer: %s for %a (bits %016llx)\n  got      \"%s\"\n  expected \"%s\"\n", what,
                 value, static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)), got.c_str(),
                 expected.c_str());
    std::abort();
}

// Expects the bits of an infinity or NaN. The 1#IND pattern must be tested before the quiet bit,
// which it has set too: 0xFFF8000000000000 is 1#IND, the same bits with a clear sign are 1#QNAN.
// The sign of an infinity is left out here and checked through form.negative.
std::string specialText(std::uint64_t bits) {
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (fraction == 0) return "1#INF";
    if (bits == 0xFFF8'0000'0000'0000) return "1#IND";
    if ((fraction & (std::uint64_t{1} << 51)) != 0) return "1#QNAN";
    return "1#SNAN";
}

bool isFinite(std::uint64_t bits) { return ieee::isFinite(bits); }

void checkDecimalDigits(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const DecimalDigits form = toDecimalDigits(value);
    const std::string digits(form.digits);
    if (static_cast<int>(digits.size()) != form.digitCount) finding("digit count", value, digits, "");
    if (!isFinite(bits)) {
        if (form.finite || form.negative != (bits >> 63 != 0)) finding("special flags", value, digits, "");
        if (digits != specialText(bits)) finding("special text", value, digits, specialText(bits));
        return;
    }
    const exact::SeventeenDigits expected = exact::seventeenDigits(value);
    const std::string expectedDigits(expected.digits);
    if (!form.finite || form.negative != expected.negative || form.exponent != expected.exponent ||
        digits != expectedDigits) {
        finding("decimal form", value,
                digits + " e" + std::to_string(form.exponent) + (form.negative ? " negative" : ""),
                expectedDigits + " e" + std::to_string(expected.exponent) + (expected.negative ? " negative" : ""));
    }
}

// The field for digit counts beyond the 17-digit form: nothing to round,
// the digits only padded with zeros.
std::string longScientific(const exact::SeventeenDigits& form, int width, int digits) {
    std::string kept(form.digits);
    kept.resize(static_cast<std::size_t>(digits + 1), '0');
    // The form reads as 0.ddd times ten to the exponent; moving the first digit before the point
    // lowers it by one. A form.padded of 0 shows exponent 0 instead.
    const int shown = form.padded == 0 ? 0 : form.exponent - 1;
    char exponentText[8];
    // Four characters either way: a three-digit exponent drops the E, so 5 gives E+05 and -308
    // gives -308. The whole text is thus digits + 6 long, plus one for a minus sign.
    std::snprintf(exponentText, sizeof exponentText, shown >= -99 && shown <= 99 ? "E%+03d" : "%+04d", shown);
    const std::string text = (form.negative ? "-" : "") + kept.substr(0, 1) + "." + kept.substr(1) + exponentText;
    if (text.size() > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

void checkScientific(double value, int width, int digits) {
    const std::string got = formatScientific(value, width, digits);
    if (got.size() != static_cast<std::size_t>(width)) finding("scientific width", value, got, "");
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if (!isFinite(bits)) {
        const std::string special = specialText(bits);
        // A special text is filled with dots on the right, so infinity in width 10 is 1#INF
        // followed by five dots. In a field narrower than the text only the length is checked.
        if (special.size() <= static_cast<std::size_t>(width)) {
            const std::string expected = special + std::string(static_cast<std::size_t>(width) - special.size(), '.');
            if (got != expected) finding("special field", value, got, expected);
        }
        return;
    }
    const exact::SeventeenDigits form = exact::seventeenDigits(value);
    // Sixteen decimals and one digit before the point use up all 17 digits, so from there on
    // nothing is left to round; 15 still rounds.
    const std::string expected =
        digits <= 15 ? exact::scientific(form, width, digits) : longScientific(form, width, digits);
    if (got != expected) finding("scientific field", value, got, expected);
}

void checkDouble(double value, int width, int digits) {
    checkDecimalDigits(value);
    checkScientific(value, width, digits);
    // The report's own fields.
    checkScientific(value, 20, 9);
    checkScientific(value, 17, 9);
    checkScientific(value, 10, 2);
}

// The minus sign takes a column: -120 in width 3 becomes three asterisks, in width 5 one blank and
// the number.
void checkInteger(std::int32_t value, int width) {
    const std::string got = formatInteger(value, width);
    const std::string text = std::to_string(value);
    const std::string expected = text.size() > static_cast<std::size_t>(width)
                                     ? std::string(static_cast<std::size_t>(width), '*')
                                     : std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
    if (got != expected) finding("integer field", value, got, expected);
}

// Callers store this in a local before they call scientificDigits, because the order in which
// arguments are evaluated is not fixed and both move the cursor.
int scientificWidth(Input& in) { return 1 + in.byte() % 40; }
int scientificDigits(Input& in) { return 1 + in.byte() % 24; }

// A block's bytes by the record rules: a record of length L with a current
// column p; writing k > 0 bytes blank-fills up to p, then replaces columns
// p to p + k - 1.
std::string modelBlock(const std::vector<LayoutItem>& layout, const std::vector<FieldValue>& values) {
    std::string result;
    std::string record;
    std::size_t p = 1;
    std::size_t next = 0;
    const auto write = [&](const std::string& bytes) {
        // An empty text must not blank-fill up to the column, or trailing blanks would appear in
        // the record.
        if (bytes.empty()) return;
        if (record.size() < p - 1 + bytes.size()) record.resize(p - 1 + bytes.size(), ' ');
        // Columns written earlier are overwritten: Text abc, TabTo 2, Text X gives aXc.
        record.replace(p - 1, bytes.size(), bytes);
        p += bytes.size();
    };
    for (const LayoutItem& item : layout) {
        const bool field = item.kind == ItemKind::IntegerField || item.kind == ItemKind::ScientificField;
        // A field without a value ends the block there, and even plain text after it is dropped;
        // the record so far is still ended below.
        if (field && next == values.size()) break;
        switch (item.kind) {
            case ItemKind::Blanks: p += static_cast<std::size_t>(item.width); break;
            case ItemKind::TabTo: p = static_cast<std::size_t>(item.width); break;
            case ItemKind::Text: write(std::string(item.text)); break;
            case ItemKind::IntegerField: write(formatInteger(values[next++].integer, item.width)); break;
            case ItemKind::ScientificField:
                // This uses the renderer's own field, so the model tests placement only;
                // checkBlock checks each field's text separately.
                write(formatScientific(values[next++].real, item.width, item.digits));
                break;
            case ItemKind::RecordBreak:
                result += record + "\r\n";
                record.clear();
                p = 1;
                break;
        }
    }
    // The last record is ended even when empty, so an empty layout gives just CR LF.
    return result + record + "\r\n";
}

void checkBlock(Input& in) {
    std::vector<LayoutItem> layout;
    std::vector<FieldValue> values;
    const int count = in.byte() % 24;
    for (int i = 0; i < count; ++i) {
        switch (in.byte() % 6) {
            case 0: layout.push_back(Blanks(1 + in.byte() % 40)); break;
            case 1: layout.push_back(TabTo(1 + in.byte() % 80)); break;
            case 2: layout.push_back(Text(in.bytes(in.byte() % 24))); break;
            case 3: {
                const int width = 1 + in.byte() % 16;
                layout.push_back(IntegerField(width));
                // One value per field, in layout order; the model's next counter relies on it.
                values.push_back(integerValue(static_cast<std::int32_t>(in.take(4))));
                checkInteger(values.back().integer, width);
                break;
            }
            case 4: {
                const int width = scientificWidth(in);
                const int digits = scientificDigits(in);
                layout.push_back(ScientificField(width, digits));
                values.push_back(realValue(std::bit_cast<double>(in.take(8))));
                checkScientific(values.back().real, width, digits);
                break;
            }
            default: layout.push_back(RecordBreak()); break;
        }
    }
    // The byte is taken first, so the cursor moves on the same even with no values to drop.
    const bool dropLast = (in.byte() & 1) != 0 && !values.empty();
    if (dropLast) values.pop_back();

    // A heap buffer of exactly the promised length, over stray bytes: a byte
    // written past it is AddressSanitizer's finding, one left unwritten
    // shows in the comparison.
    const std::size_t length = renderedLength(layout);
    const auto buffer = std::make_unique<char[]>(length);
    std::memset(buffer.get(), 0x7F, length);
    const std::size_t written = renderBlock(layout, values, {buffer.get(), length});
    // Cut to length so that a wrong count from renderBlock cannot make this read past the buffer.
    const std::string out(buffer.get(), written < length ? written : length);
    const std::string expected = modelBlock(layout, values);
    if (out != expected) finding("block", 0.0, out, expected);
    // The length comes from the layout alone, so with a value dropped fewer bytes may be written.
    if (!dropLast && written != length) finding("block length", 0.0, out, expected);
}

}  // namespace

// Each round takes at least the opcode byte, so the loop ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    while (in.more()) {
        switch (in.byte() % 5) {
            case 0: {
                const double value = std::bit_cast<double>(in.take(8));
                const int width = scientificWidth(in);
                checkDouble(value, width, scientificDigits(in));
                break;
            }
            case 1: {
                const auto value = static_cast<std::int32_t>(in.take(4));
                checkInteger(value, 1 + in.byte() % 16);
                break;
            }
            case 2: {
                const std::string text(in.bytes(in.byte() % 40));
                // strtod stops at an embedded zero byte and gives 0 for text with no number,
                // infinity for one too large; checkDouble takes them all.
                const double value = std::strtod(text.c_str(), nullptr);
                const int width = scientificWidth(in);
                checkDouble(value, width, scientificDigits(in));
                break;
            }
            case 3: {
                const auto mantissa = static_cast<std::int32_t>(in.take(4));
                const auto exponent = static_cast<std::int16_t>(in.take(2));
                // The remainder keeps its sign, so the power runs from -1199 to 1199, enough to
                // underflow to zero or overflow to infinity. Mantissa 3 with exponent 1210 gives 3
                // * 2^10 = 3072.
                const double value = std::ldexp(static_cast<double>(mantissa), exponent % 1200);
                const int width = scientificWidth(in);
                checkDouble(value, width, scientificDigits(in));
                break;
            }
            default: checkBlock(in); break;
        }
    }
    return 0;
}
