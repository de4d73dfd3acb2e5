// A slow, exact decimal expansion of doubles, for checking the renderer.
// A finite double is m * 2^e, so |value| * 10^t = m * 2^(e+t) * 5^t: the
// leading digits are that product, built and divided with small-limb big
// integers, and the division remainders tell whether anything follows.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "process/ieeeDouble.h"

namespace quorvet::exact {

struct BigNumber {
    static constexpr int capacity = 48;  // 1536 bits
    std::uint32_t limbs[capacity] = {};  // least significant first
    int size = 0;
};

inline void multiplySmall(BigNumber& number, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < number.size; ++i) {
        const std::uint64_t product = std::uint64_t{number.limbs[i]} * factor + carry;
        number.limbs[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        if (number.size == BigNumber::capacity) {
            std::abort();
        }
        number.limbs[number.size++] = static_cast<std::uint32_t>(carry);
    }
}

// Returns the remainder.
inline std::uint32_t divideSmall(BigNumber& number, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (int i = number.size - 1; i >= 0; --i) {
        const std::uint64_t part = (remainder << 32) | number.limbs[i];
        number.limbs[i] = static_cast<std::uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    while (number.size > 0 && number.limbs[number.size - 1] == 0) {
        --number.size;
    }
    return static_cast<std::uint32_t>(remainder);
}

inline void shiftLeft(BigNumber& number, int bits) {
    const int words = bits / 32;
    if (number.size + words >= BigNumber::capacity) {
        std::abort();
    }
    for (int i = number.size - 1; i >= 0; --i) {
        number.limbs[i + words] = number.limbs[i];
    }
    for (int i = 0; i < words; ++i) {
        number.limbs[i] = 0;
    }
    number.size += words;
    multiplySmall(number, 1u << (bits % 32));
}

// Returns whether a nonzero bit was shifted out.
inline bool shiftRight(BigNumber& number, int bits) {
    const int words = bits / 32;
    if (words >= number.size) {
        const bool lost = number.size > 0;
        number.size = 0;
        return lost;
    }
    bool lost = false;
    for (int i = 0; i < words; ++i) {
        lost |= number.limbs[i] != 0;
    }
    for (int i = 0; i + words < number.size; ++i) {
        number.limbs[i] = number.limbs[i + words];
    }
    number.size -= words;
    return divideSmall(number, 1u << (bits % 32)) != 0 || lost;
}

// Multiplies by 5^count, or divides by it when count < 0 (then returns
// whether the division left a remainder).
inline bool scaleByPowerOfFive(BigNumber& number, int count) {
    constexpr std::uint32_t fiveTo13 = 1'220'703'125;
    int left = count < 0 ? -count : count;
    bool lost = false;
    for (; left >= 13; left -= 13) {
        if (count > 0) {
            multiplySmall(number, fiveTo13);
        } else {
            lost |= divideSmall(number, fiveTo13) != 0;
        }
    }
    std::uint32_t rest = 1;
    for (; left > 0; --left) {
        rest *= 5;
    }
    if (count > 0) {
        multiplySmall(number, rest);
    } else {
        lost |= divideSmall(number, rest) != 0;
    }
    return lost;
}

inline std::uint64_t tenPower(int count) {
    std::uint64_t power = 1;
    for (int i = 0; i < count; ++i) {
        power *= 10;
    }
    return power;
}

struct LeadingDigits {
    std::uint64_t digits = 0;  // exactly `count` digits, the first nonzero
    int exponent = 0;          // 10^(exponent-1) <= |value| < 10^exponent
    bool restIsZero = false;
};

// The first `count` (1 to 19) significant digits of a finite nonzero
// value's magnitude, cut without rounding.
inline LeadingDigits leadingDigits(double value, int count) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = quorvet::ieee::exponentField(bits);
    std::uint64_t mantissa = quorvet::ieee::fractionField(bits);
    if (biased != 0) {
        mantissa |= quorvet::ieee::implicitBit;
    }
    const int e = (biased == 0 ? 1 : biased) - 1075;

    const std::uint64_t lowest = tenPower(count - 1);
    const std::uint64_t highest = lowest - 1 + lowest * 9;  // 10^count - 1

    // |value| lies in [2^top, 2^(top+1)), so its exponent is that below or
    // one more; a digit too many is folded into the rest.
    const int top = e + 63 - std::countl_zero(mantissa);
    int t = count - ((top * 78913) >> 18) - 1;
    for (;;) {
        BigNumber number;
        number.limbs[0] = static_cast<std::uint32_t>(mantissa);
        number.limbs[1] = static_cast<std::uint32_t>(mantissa >> 32);
        number.size = number.limbs[1] != 0 ? 2 : 1;
        bool lost = false;
        if (t > 0) {
            scaleByPowerOfFive(number, t);
        }
        if (e + t > 0) {
            shiftLeft(number, e + t);
        } else {
            lost |= shiftRight(number, -(e + t));
        }
        if (t < 0) {
            lost |= scaleByPowerOfFive(number, t);
        }
        if (number.size > 2) {
            --t;
            continue;
        }
        std::uint64_t whole = (std::uint64_t{number.size > 1 ? number.limbs[1] : 0u} << 32) |
                              (number.size > 0 ? number.limbs[0] : 0u);
        if (whole > highest && whole / 10 <= highest) {
            lost |= whole % 10 != 0;
            whole /= 10;
            --t;
        }
        if (whole > highest) {
            --t;
        } else if (whole < lowest) {
            ++t;
        } else {
            return {whole, count - t, !lost};
        }
    }
}

struct SeventeenDigits {
    std::uint64_t padded = 0;  // the 17 digits, trailing zeros included; 0 for zero
    char digits[18] = "0";     // without trailing zeros
    int exponent = 0;
    bool negative = false;
};

// Rounds on the 18th significant digit, half away from zero.
inline SeventeenDigits seventeenDigits(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    SeventeenDigits form;
    if ((bits << 1) == 0) {
        return form;
    }
    const LeadingDigits exact = leadingDigits(value, 18);
    form.padded = exact.digits / 10 + (exact.digits % 10 >= 5 ? 1 : 0);
    form.exponent = exact.exponent;
    if (form.padded == 100'000'000'000'000'000) {
        form.padded /= 10;
        ++form.exponent;
    }
    std::uint64_t rest = form.padded;
    for (int i = 16; i >= 0; --i) {
        form.digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    int count = 17;
    while (form.digits[count - 1] == '0') {
        --count;
    }
    form.digits[count] = '\0';
    form.negative = (bits >> 63) != 0;
    return form;
}

// The scientific field of a finite value's 17-digit form, 1 <= digits <= 15.
inline std::string scientific(const SeventeenDigits& form, int width, int digits) {
    const std::uint64_t scale = tenPower(16 - digits);
    std::uint64_t kept = form.padded / scale + (form.padded / (scale / 10) % 10 >= 5 ? 1 : 0);
    int exponent = form.exponent;
    if (kept == tenPower(digits + 1)) {
        kept /= 10;  // 9.99... rounded up to 10.00...
        ++exponent;
    }
    char text[32];
    int length = 0;
    if (form.negative) {
        text[length++] = '-';
    }
    for (int i = digits + 1; i >= 0; --i) {  // one place more, for the point
        if (i != 1) {
            text[length + i] = static_cast<char>('0' + kept % 10);
            kept /= 10;
        }
    }
    text[length + 1] = '.';
    length += digits + 2;

    int shown = form.padded == 0 ? 0 : exponent - 1;
    if (shown >= -99 && shown <= 99) {
        text[length++] = 'E';
    }
    text[length++] = shown < 0 ? '-' : '+';
    shown = shown < 0 ? -shown : shown;
    if (shown > 99) {
        text[length++] = static_cast<char>('0' + shown / 100);
    }
    text[length++] = static_cast<char>('0' + shown / 10 % 10);
    text[length++] = static_cast<char>('0' + shown % 10);

    if (length > width) {
        return std::string(static_cast<std::size_t>(width), '*');
    }
    std::string field(static_cast<std::size_t>(width - length), ' ');
    return field.append(text, static_cast<std::size_t>(length));
}

}  // namespace quorvet::exact
