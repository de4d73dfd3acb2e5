// The fields of an IEEE 754 double, read and built with integers: the
// sign bit, the 11-bit exponent field and the 52-bit fraction field.
// Values are classified by their bits, so that no floating-point operation
// need touch a NaN or an infinity.
#pragma once

#include <bit>
#include <cstdint>

namespace quorvet::ieee {

using Bits = std::uint64_t;

inline constexpr Bits signBit = Bits{1} << 63;
inline constexpr Bits implicitBit = Bits{1} << 52;  // the leading 1 of a normal significand
inline constexpr Bits fractionMask = implicitBit - 1;
inline constexpr Bits quietBit = Bits{1} << 51;  // the fraction's top bit, set in a quiet NaN
inline constexpr int maxExponentField = 0x7FF;   // infinities and NaNs

// Older standard libraries (LLVM's libc++ 13, for one) lack std::bit_cast;
// their compilers offer the builtin that it is made of.
#if defined(__cpp_lib_bit_cast)
inline constexpr Bits bitsOf(double x) { return std::bit_cast<Bits>(x); }
inline constexpr double fromBits(Bits bits) { return std::bit_cast<double>(bits); }
#else
inline constexpr Bits bitsOf(double x) { return __builtin_bit_cast(Bits, x); }
inline constexpr double fromBits(Bits bits) { return __builtin_bit_cast(double, bits); }
#endif

inline constexpr int exponentField(Bits bits) { return static_cast<int>((bits >> 52) & maxExponentField); }
inline constexpr Bits fractionField(Bits bits) { return bits & fractionMask; }
inline constexpr bool isNegative(Bits bits) { return (bits & signBit) != 0; }

inline constexpr bool isFinite(Bits bits) { return exponentField(bits) != maxExponentField; }
// +0 or -0.
inline constexpr bool isZero(Bits bits) { return (bits & ~signBit) == 0; }

}  // namespace quorvet::ieee
