// The exact decimal form: whole numbers directly, most other values as a
// shift of an exact product by a power of five, the rest from the
// library's correctly rounded digits. Products go through 128-bit integers,
// native where the compiler has them.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "files/decimalDigits.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace quorvet {
namespace decimal {
namespace {

using namespace ieee;

constexpr std::uint64_t invalidResultNaN = 0xFFF8'0000'0000'0000;  // what 0/0 produces

struct Uint128 {
    std::uint64_t high;
    std::uint64_t low;
};

// Compilers without a native 128-bit integer (MSVC) take the portable
// products; QUORVET_NO_NATIVE_INT128 makes the tests take them too.
#if defined(__SIZEOF_INT128__) && !defined(QUORVET_NO_NATIVE_INT128)
#define QUORVET_NATIVE_UINT128 1
__extension__ typedef unsigned __int128 NativeUint128;
#endif

constexpr Uint128 multiply64(std::uint64_t a, std::uint64_t b) {
#ifdef QUORVET_NATIVE_UINT128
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

// The 64 bits of mantissa * power from bit `shift` on.
std::uint64_t productBits(std::uint64_t mantissa, const Uint128& power, int shift) {
#ifdef QUORVET_NATIVE_UINT128
    if (power.high == 0) {
        // Down to about 1e-10, the product fits in 128 bits.
        const NativeUint128 product = static_cast<NativeUint128>(mantissa) * power.low;
        return static_cast<std::uint64_t>(product >> shift);
    }
#endif
    const Uint128 low = multiply64(mantissa, power.low);
    const Uint128 high = multiply64(mantissa, power.high);
    const std::uint64_t middle = low.high + high.low;
    const std::array<std::uint64_t, 4> product{low.low, middle, high.high + (middle < low.high ? 1 : 0), 0};
    const int word = shift / 64;
    const int bit = shift % 64;
    std::uint64_t bits = product[word] >> bit;
    if (bit != 0) {
        bits |= product[word + 1] << (64 - bit);
    }
    return bits;
}

// mantissa * 2^binaryExponent with binaryExponent < 0, when the scale 10^k
// that brings it to 17 or 18 integer digits has 0 <= k <= 55: then
// mantissa * 5^k is exact in 192 bits and the digits are a shift of it.
//
// With t = topBit, 2^t <= value < 2^(t+1), and the exponent (the e with
// 10^(e-1) <= value < 10^e) is floor(t * log10(2)) + 1 or one more, since
// t * log10(2) and (t + 1) * log10(2) are less than 1 apart. So
// 10^16 <= value * 10^k < 10^18. For a normal value topBit is
// binaryExponent + 52, so k = 16 - floor(t * log10(2)) and
// shift = 36 - t + floor(t * log10(2)): k <= 55 holds for t >= -129 and
// shift >= 1 for t <= 50. Every normal value from 2^-129 up to 2^51 is
// converted here.
bool scaledDigits(SeventeenDigits& result, std::uint64_t mantissa, int binaryExponent) {
    const int topBit = binaryExponent + 63 - std::countl_zero(mantissa);
    const int estimate = floorLog10Pow2(topBit) + 1;  // the exponent, or one less
    const int k = 17 - estimate;
    const int shift = -binaryExponent - k;
    if (k < 0 || k > maxPowerOfFive || shift < 1) {
        return false;
    }
    // The integer part and the first bit after the point: shift - 1 bits off.
    const std::uint64_t withHalf = productBits(mantissa, powersOfFive[k], shift - 1);
    const std::uint64_t whole = withHalf >> 1;
    const bool eighteen = whole >= tenTo17;
    result = rounded(eighteen ? whole / 10 : whole, eighteen ? whole % 10 >= 5 : (withHalf & 1) != 0,
                     eighteen ? estimate + 1 : estimate);
    return true;
}

// Every other finite value, from the library's 17 digits correctly
// rounded with ties to even. Cutting at 18 digits and rounding up from a
// 5 differs from that only on a tie: an exact expansion of exactly 18
// significant digits whose last is 5. No value that comes here has one:
// - a whole number m * 2^q (m odd, q >= 0) with such an expansion d * 10^j
//   (d odd, 18 digits) has q = j and m = d * 5^j >= 10^17, more than 53 bits;
// - any other value is m / 2^f (m odd, f >= 1), whose expansion is the
//   digits of m * 5^f, an odd multiple of 5. They are 18 digits when
//   10^17 <= m * 5^f < 10^18, which with m < 2^53 needs 2 <= f <= 25: the
//   value is then at least 10^(17-f) >= 1e-8 and below 2^53 / 2^2 = 2^51,
//   where scaledDigits converts every double.
// So here the library's correctly rounded digits are the 17-digit form.
SeventeenDigits libraryDigits(std::uint64_t magnitudeBits) {
    char text[32];
    const double magnitude = fromBits(magnitudeBits);
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
    // LLVM's libc++ before 14 converts no double: the C library's
    // conversion is correctly rounded as well, in the same form.
    const char* end = text + std::snprintf(text, sizeof text, "%.16e", magnitude);
#else
    const char* end =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16).ptr;
#endif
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

}  // namespace

SeventeenDigits seventeenDigits(std::uint64_t bits) {
    const int biasedExponent = exponentField(bits);
    const std::uint64_t fraction = fractionField(bits);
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

const char* specialText(std::uint64_t bits) {
    if (fractionField(bits) == 0) {
        return "1#INF";
    }
    if (bits == invalidResultNaN) {
        return "1#IND";
    }
    return (bits & quietBit) != 0 ? "1#QNAN" : "1#SNAN";
}

}  // namespace decimal
}  // namespace quorvet

