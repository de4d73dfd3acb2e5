// The exact decimal form of a double: its first 17 significant digits,
// rounded half away from zero, and the texts of the values that are not
// finite. The scientific field is built on it.
//
// Values are classified by their bits and converted with integer
// arithmetic only: no floating-point operation touches a NaN or an
// infinity, and the digits are exact, the same on every processor.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "process/ieeeDouble.h"

namespace quorvet::decimal {

inline constexpr std::array<std::uint64_t, 20> powersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();
inline constexpr std::uint64_t tenTo16 = powersOfTen[16];
inline constexpr std::uint64_t tenTo17 = powersOfTen[17];

inline constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the eight decimal digits of value < 10^8, leading zeros included.
inline void writeEightDigits(char* at, std::uint32_t value) {
    const std::uint32_t upper = value / 10000;
    const std::uint32_t lower = value % 10000;
    std::memcpy(at, &digitPairs[2 * (upper / 100)], 2);
    std::memcpy(at + 2, &digitPairs[2 * (upper % 100)], 2);
    std::memcpy(at + 4, &digitPairs[2 * (lower / 100)], 2);
    std::memcpy(at + 6, &digitPairs[2 * (lower % 100)], 2);
}

// The 17-digit form of a finite nonzero magnitude: 0.d1d2...d17 * 10^exponent,
// digits = d1d2...d17 with 10^16 <= digits < 10^17, trailing zeros kept.
struct SeventeenDigits {
    std::uint64_t digits;
    int exponent;
};

// The 17-digit form of the finite nonzero double with these bits.
SeventeenDigits seventeenDigits(std::uint64_t bits);

// "1#INF", "1#IND", "1#QNAN" or "1#SNAN" for the double with these bits,
// which is not finite.
const char* specialText(std::uint64_t bits);

}  // namespace quorvet::decimal
