// The integer and scientific fields. The scientific field rounds the
// 17-digit decimal form of its value (decimalDigits.h), not the value itself.
#include "files/fields.h"

#include <array>
#include <cstring>

#include "files/decimalDigits.h"

namespace quorvet {
namespace {

using decimal::digitPairs;
using decimal::powersOfTen;
using decimal::tenTo16;
using decimal::tenTo17;
using decimal::writeEightDigits;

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

// Writes the first `count` (0 to 8) of the eight digits that writeEightDigits writes.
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

}  // namespace

void writeIntegerField(char* at, std::int32_t value, int width) {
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

void writeScientificField(char* at, double value, int width, int digits) {
    const std::uint64_t bits = ieee::bitsOf(value);
    if (!ieee::isFinite(bits)) {
        const char* text = decimal::specialText(bits);
        const int textLength = static_cast<int>(std::strlen(text));
        const int length = textLength < width ? textLength : width;
        std::memcpy(at, text, static_cast<std::size_t>(length));
        std::memset(at + length, '.', static_cast<std::size_t>(width - length));
        return;
    }
    const bool zero = ieee::isZero(bits);
    const bool negative = !zero && ieee::isNegative(bits);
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
        decimal::SeventeenDigits form = decimal::seventeenDigits(bits);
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

}  // namespace quorvet
