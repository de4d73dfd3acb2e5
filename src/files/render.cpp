// Turning report blocks into bytes: the record rules of the layout items,
// and the fixed-width integer and scientific fields.
//
// Values are classified by their bits and converted with integer
// arithmetic only, so that the digits are exact, the same on every
// processor, and no floating-point operation touches a NaN or an infinity.
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "files/layout.h"

namespace quorvet {
namespace {

constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t quietBit = std::uint64_t{1} << 51;
constexpr std::uint64_t invalidResultNaN = 0xFFF8'0000'0000'0000;  // what 0/0 produces

constexpr std::array<std::uint64_t, 20> powersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();
constexpr std::uint64_t tenTo16 = powersOfTen[16];
constexpr std::uint64_t tenTo17 = powersOfTen[17];

struct Uint128 {
    std::uint64_t high;
    std::uint64_t low;
};

// Compilers without a native 128-bit integer (MSVC) take the portable
// products; QUORVET_NO_NATIVE_INT128 makes the tests take them too.
#if defined(__SIZEOF_INT128__) && !defined(QUORVET_NO_NATIVE_INT128)
__extension__ typedef unsigned __int128 NativeUint128;
#endif

constexpr Uint128 multiply64(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__) && !defined(QUORVET_NO_NATIVE_INT128)
    const NativeUint128 product = static_cast<NativeUint128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    const std::uint64_t aLow = a & 0xFFFF'FFFF;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFF'FFFF;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFF'FFFF) + (highLow & 0xFFFF'FFFF);
    return {aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xFFFF'FFFF)};
#endif
}

// 5^k for k = 0..55, the powers that fit in 128 bits.
constexpr int maxPowerOfFive = 55;
constexpr std::array<Uint128, maxPowerOfFive + 1> powersOfFive = [] {
    std::array<Uint128, maxPowerOfFive + 1> powers{};
    Uint128 power{0, 1};
    for (Uint128& entry : powers) {
        entry = power;
        const Uint128 low = multiply64(power.low, 5);
        power = {power.high * 5 + low.high, low.low};
    }
    return powers;
}();

// floor(e * log10(2)), for |e| well beyond the double range.
constexpr int floorLog10Pow2(int e) { return (e * 315653) >> 20; }

constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// "E-99" to "E+99", four bytes each.
constexpr std::array<char, 4 * 199> twoDigitExponents = [] {
    std::array<char, 4 * 199> texts{};
    for (int shown = -99; shown <= 99; ++shown) {
        const int magnitude = shown < 0 ? -shown : shown;
        char* text = &texts[static_cast<std::size_t>(4 * (shown + 99))];
        text[0] = 'E';
        text[1] = shown < 0 ? '-' : '+';
        text[2] = static_cast<char>('0' + magnitude / 10);
        text[3] = static_cast<char>('0' + magnitude % 10);
    }
    return texts;
}();

// Writes the eight decimal digits of value < 10^8, leading zeros included.
void writeEightDigits(char* at, std::uint32_t value) {
    const std::uint32_t upper = value / 10000;
    const std::uint32_t lower = value % 10000;
    std::memcpy(at, &digitPairs[2 * (upper / 100)], 2);
    std::memcpy(at + 2, &digitPairs[2 * (upper % 100)], 2);
    std::memcpy(at + 4, &digitPairs[2 * (lower / 100)], 2);
    std::memcpy(at + 6, &digitPairs[2 * (lower % 100)], 2);
}

// Writes the first `count` (0 to 8) of those eight digits.
void writeLeadingDigits(char* at, std::uint32_t value, int count) {
    if (count == 8) {
        writeEightDigits(at, value);
        return;
    }
    if (count == 1) {  // the last of the report's usual ten digits
        *at = static_cast<char>('0' + value / 10'000'000);
        return;
    }
    const std::uint32_t upper = value / 10000;
    const std::uint32_t lower = value % 10000;
    const std::uint32_t pairs[4] = {upper / 100, upper % 100, lower / 100, lower % 100};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        std::memcpy(at + i, &digitPairs[2 * pairs[i / 2]], 2);
    }
    if (i < count) {
        at[i] = digitPairs[2 * pairs[i / 2]];
    }
}

// The 17-digit form of a finite nonzero magnitude: 0.d1d2...d17 * 10^exponent,
// digits = d1d2...d17 with 10^16 <= digits < 10^17, trailing zeros kept.
struct SeventeenDigits {
    std::uint64_t digits;
    int exponent;
};

// first17: the first 17 significant digits, cut; roundUp: the 18th is 5 or more.
SeventeenDigits rounded(std::uint64_t first17, bool roundUp, int exponent) {
    first17 += roundUp ? 1 : 0;
    if (first17 == tenTo17) {
        return {tenTo16, exponent + 1};
    }
    return {first17, exponent};
}

// A whole number 2^52 <= value < 2^64.
SeventeenDigits wholeNumberDigits(std::uint64_t value) {
    int count = 16;
    while (count < 20 && value >= powersOfTen[count]) {
        ++count;
    }
    if (count <= 17) {
        return {count == 16 ? value * 10 : value, count};
    }
    const std::uint64_t first18 = value / powersOfTen[count - 18];
    return rounded(first18 / 10, first18 % 10 >= 5, count);
}

// mantissa * 2^binaryExponent with binaryExponent < 0, when the scale 10^k
// that brings it to 17 or 18 integer digits has 0 <= k <= 55: then
// mantissa * 5^k is exact in 192 bits and the digits are a shift of it.
bool scaledDigits(SeventeenDigits& result, std::uint64_t mantissa, int binaryExponent) {
    const int topBit = binaryExponent + 63 - std::countl_zero(mantissa);
    const int estimate = floorLog10Pow2(topBit) + 1;  // the exponent, or one less
    const int k = 17 - estimate;
    const int shift = -binaryExponent - k;
    if (k < 0 || k > maxPowerOfFive || shift < 1) {
        return false;
    }
    // The integer part and the first bit after the point: shift - 1 bits off.
    std::uint64_t withHalf = 0;
#if defined(__SIZEOF_INT128__) && !defined(QUORVET_NO_NATIVE_INT128)
    if (powersOfFive[k].high == 0) {
        // Down to about 1e-10, the product fits in 128 bits.
        const NativeUint128 product = static_cast<NativeUint128>(mantissa) * powersOfFive[k].low;
        withHalf = static_cast<std::uint64_t>(product >> (shift - 1));
    } else
#endif
    {
        const Uint128 low = multiply64(mantissa, powersOfFive[k].low);
        const Uint128 high = multiply64(mantissa, powersOfFive[k].high);
        const std::uint64_t middle = low.high + high.low;
        const std::array<std::uint64_t, 4> product{low.low, middle, high.high + (middle < low.high ? 1 : 0), 0};
        const int word = (shift - 1) / 64;
        const int bit = (shift - 1) % 64;
        withHalf = product[word] >> bit;
        if (bit != 0) {
            withHalf |= product[word + 1] << (64 - bit);
        }
    }
    const std::uint64_t whole = withHalf >> 1;
    const bool eighteen = whole >= tenTo17;
    result = rounded(eighteen ? whole / 10 : whole, eighteen ? whole % 10 >= 5 : (withHalf & 1) != 0,
                     eighteen ? estimate + 1 : estimate);
    return true;
}

// Every other finite value. The doubles whose exact expansion has exactly
// 18 significant digits ending in 5 are m / 2^f with m odd and 2 <= f <= 25,
// all between 1e-8 and 2^51, where scaledDigits applies; so here the
// library's correctly rounded 17 digits, ties to even, are rounded half up.
SeventeenDigits libraryDigits(std::uint64_t magnitudeBits) {
    char text[32];
    const double magnitude = std::bit_cast<double>(magnitudeBits);
    const char* end =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
    // d.dddddddddddddddde+xx
    std::uint64_t digits = static_cast<std::uint64_t>(text[0] - '0');
    for (int i = 2; i < 18; ++i) {
        digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    int exponent = 0;
    for (const char* at = text + 20; at < end; ++at) {
        exponent = exponent * 10 + (*at - '0');
    }
    return {digits, (text[19] == '-' ? -exponent : exponent) + 1};
}

// bits: a finite nonzero double.
SeventeenDigits seventeenDigits(std::uint64_t bits) {
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & fractionMask;
    const std::uint64_t mantissa = biasedExponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int binaryExponent = (biasedExponent == 0 ? 1 : biasedExponent) - 1075;
    if (binaryExponent >= 0 && binaryExponent <= 11) {
        return wholeNumberDigits(mantissa << binaryExponent);
    }
    SeventeenDigits result;
    if (binaryExponent < 0 && scaledDigits(result, mantissa, binaryExponent)) {
        return result;
    }
    return libraryDigits(bits & ~signBit);
}

void writeSeventeenDigits(char* at, std::uint64_t digits) {
    const std::uint64_t upper = digits / 100'000'000;
    writeEightDigits(at + 9, static_cast<std::uint32_t>(digits % 100'000'000));
    writeEightDigits(at + 1, static_cast<std::uint32_t>(upper % 100'000'000));
    *at = static_cast<char>('0' + upper / 100'000'000);
}

bool isFinite(std::uint64_t bits) { return ((bits >> 52) & 0x7FF) != 0x7FF; }
bool isZero(std::uint64_t bits) { return (bits & ~signBit) == 0; }

const char* specialText(std::uint64_t bits) {
    if ((bits & fractionMask) == 0) {
        return "1#INF";
    }
    if (bits == invalidResultNaN) {
        return "1#IND";
    }
    return (bits & quietBit) != 0 ? "1#QNAN" : "1#SNAN";
}

// Fills `count` bytes: the runs before and inside a field are short, and
// overlapping word stores fill them without a call.
void fillBytes(char* at, char byte, int count) {
    if (count > 16) {
        std::memset(at, byte, static_cast<std::size_t>(count));
        return;
    }
    std::uint64_t word;
    std::memset(&word, byte, sizeof word);
    if (count >= 8) {
        std::memcpy(at, &word, 8);
        std::memcpy(at + count - 8, &word, 8);
    } else if (count >= 4) {
        std::memcpy(at, &word, 4);
        std::memcpy(at + count - 4, &word, 4);
    } else {
        for (int i = 0; i < count; ++i) {
            at[i] = byte;
        }
    }
}

// Writes exactly `width` bytes at `at`.
void writeInteger(char* at, std::int32_t value, int width) {
    const std::uint32_t asUnsigned = static_cast<std::uint32_t>(value);
    std::uint32_t magnitude = value < 0 ? 0u - asUnsigned : asUnsigned;
    int length = 1;
    while (length < 10 && magnitude >= powersOfTen[static_cast<std::size_t>(length)]) {
        ++length;
    }
    length += value < 0 ? 1 : 0;
    if (length > width) {
        fillBytes(at, '*', width);
        return;
    }
    fillBytes(at, ' ', width - length);
    // The digits from the right, two at a time.
    char* end = at + width;
    while (magnitude >= 100) {
        end -= 2;
        std::memcpy(end, &digitPairs[2 * (magnitude % 100)], 2);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        end -= 2;
        std::memcpy(end, &digitPairs[2 * magnitude], 2);
    } else {
        *--end = static_cast<char>('0' + magnitude);
    }
    if (value < 0) {
        *--end = '-';
    }
}

// Writes exactly `width` bytes at `at`; digits >= 0.
void writeScientific(char* at, double value, int width, int digits) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if (!isFinite(bits)) {
        const char* text = specialText(bits);
        const int textLength = static_cast<int>(std::strlen(text));
        const int length = textLength < width ? textLength : width;
        std::memcpy(at, text, static_cast<std::size_t>(length));
        std::memset(at + length, '.', static_cast<std::size_t>(width - length));
        return;
    }
    const bool zero = isZero(bits);
    const bool negative = !zero && (bits & signBit) != 0;
    const int length = digits + 6 + (negative ? 1 : 0);
    if (length > width) {
        fillBytes(at, '*', width);
        return;
    }

    // Rounding the 17-digit form half up to digits + 1 places is cutting
    // it after adding half a unit of the last place kept.
    std::uint64_t shownDigits = 0;  // the 17-digit form, rounded; 0 for zero
    int shown = 0;
    if (!zero) {
        SeventeenDigits form = seventeenDigits(bits);
        if (digits < 16) {
            form.digits += 5 * powersOfTen[15 - digits];
            if (form.digits >= tenTo17) {
                form = {tenTo16, form.exponent + 1};
            }
        }
        shownDigits = form.digits;
        shown = form.exponent - 1;
    }

    // The digits go straight into the field: reading back digits just
    // stored in pieces would stall the processor.
    char* next = at + (width - length);
    fillBytes(at, ' ', width - length);
    if (negative) {
        *next++ = '-';
    }
    const std::uint64_t afterFirst = shownDigits % tenTo16;
    next[0] = static_cast<char>('0' + shownDigits / tenTo16);
    next[1] = '.';
    next += 2;
    const int available = digits < 16 ? digits : 16;
    const auto upperEight = static_cast<std::uint32_t>(afterFirst / 100'000'000);
    const auto lowerEight = static_cast<std::uint32_t>(afterFirst % 100'000'000);
    if (available > 8) {
        writeEightDigits(next, upperEight);
        writeLeadingDigits(next + 8, lowerEight, available - 8);
    } else {
        writeLeadingDigits(next, upperEight, available);
    }
    fillBytes(next + available, '0', digits - available);
    next += digits;

    if (shown >= -99 && shown <= 99) {
        std::memcpy(next, &twoDigitExponents[4 * (shown + 99)], 4);
        return;
    }
    *next++ = shown < 0 ? '-' : '+';
    shown = shown < 0 ? -shown : shown;
    *next++ = static_cast<char>('0' + shown / 100);
    std::memcpy(next, &digitPairs[2 * (shown % 100)], 2);
}

}  // namespace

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
                    writeInteger(at, values[next++].integer, width);
                } else {
                    writeScientific(at, values[next++].real, width, item->digits < 0 ? 0 : item->digits);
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

std::string formatInteger(std::int32_t value, int width) {
    std::string text(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
    writeInteger(text.data(), value, static_cast<int>(text.size()));
    return text;
}

std::string formatScientific(double value, int width, int digits) {
    std::string text(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
    writeScientific(text.data(), value, static_cast<int>(text.size()), digits < 0 ? 0 : digits);
    return text;
}

DecimalDigits toDecimalDigits(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    DecimalDigits result;
    if (!isFinite(bits)) {
        const char* text = specialText(bits);
        result.finite = false;
        result.negative = (bits & signBit) != 0;
        result.digitCount = static_cast<int>(std::strlen(text));
        std::memcpy(result.digits, text, static_cast<std::size_t>(result.digitCount) + 1);
        return result;
    }
    if (isZero(bits)) {
        result.digits[0] = '0';
        result.digitCount = 1;
        return result;
    }
    const SeventeenDigits form = seventeenDigits(bits);
    writeSeventeenDigits(result.digits, form.digits);
    int count = 17;
    while (result.digits[count - 1] == '0') {
        --count;
    }
    result.digits[count] = '\0';
    result.digitCount = count;
    result.exponent = form.exponent;
    result.negative = (bits & signBit) != 0;
    return result;
}

}  // namespace quorvet
