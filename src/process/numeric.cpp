// The three standard functions. The arc cosine is computed in integers
// (arcCosine.h); the power does its own work in long double, which is the
// x87 64-bit significand on the targets that have one; its faults are
// decided from the arguments' classes and from the result.
#include "process/numeric.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "process/arcCosine.h"
#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {
namespace {

enum class Fault : unsigned char { none, domain, singularity, overflow };

struct Outcome {
    double value;
    Fault fault;
};

// Classes of a double, read from its bits so that nothing here can trap.
constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 52) - 1;

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
int exponentField(std::uint64_t bits) { return static_cast<int>((bits >> 52) & 0x7FF); }
bool isNegative(std::uint64_t bits) { return (bits & signBit) != 0; }
bool isZeroOrSubnormal(std::uint64_t bits) { return exponentField(bits) == 0; }

enum class Parity : unsigned char { fractional, even, odd };

// For a normal y. From 2^53 on every double is even.
Parity parityOf(std::uint64_t bits) {
    const int field = exponentField(bits);
    if (field < 1023) return Parity::fractional;  // 0 < |y| < 1
    const std::uint64_t significand = (bits & fractionMask) | (std::uint64_t{1} << 52);
    if (field > 1075) return Parity::even;
    const int unitBit = 1075 - field;  // the bit that weighs 1
    if ((significand & ((std::uint64_t{1} << unitBit) - 1)) != 0) return Parity::fractional;
    return ((significand >> unitBit) & 1) != 0 ? Parity::odd : Parity::even;
}

// A long double whose range holds 2^±1100 and far more (the x87 format).
constexpr bool wideLongDouble = std::numeric_limits<long double>::max_exponent > 2048;

// The double 2^k, for |k| <= 1022.
double twoToTheInteger(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// r * 2^n for 1/2 < r < 2 and |n| <= 1100: ldexp's result, since both
// products are exact in a wide long double, without its cost.
long double scaledByPowerOfTwo(long double r, int n) {
    if constexpr (wideLongDouble) {
        const int half = n / 2;
        return r * twoToTheInteger(half) * twoToTheInteger(n - half);
    } else {
        return std::ldexp(r, n);
    }
}

// 2 raised to t for the magnitude of a power. Past |t| = 1100 the result
// overflows, or truncates to zero, whatever the exact t.
Outcome twoToThe(long double t) {
    constexpr long double beyondRange = 1100.0L;
    if (t > beyondRange) return {0.0, Fault::overflow};
    if (t < -beyondRange) return {0.0, Fault::none};
    if (!(t == t)) return {0.0, Fault::domain};  // only from a NaN argument

    // lrint rounds as nearbyint does and only adds the inexact flag, which
    // never traps; nearbyint saves and restores the environment to avoid it,
    // and a cast of a long double changes the rounding mode and back.
    const long n = std::lrint(t);
    const long double f = t - static_cast<long double>(n);  // |f| <= 1/2
    long double r = std::exp2(std::fabs(f));
    if (f < 0.0L) r = 1.0L / r;
    r = scaledByPowerOfTwo(r, static_cast<int>(n));

    // Halfway between the largest double and 2^1024: rounds up to infinity.
    constexpr long double overflowsDouble = 0x1p1024L - 0x1p970L;
    // Halfway below the smallest normal double: rounds up to it.
    constexpr long double belowNormal = 0x1p-1022L - 0x1p-1076L;
    if (r >= overflowsDouble) return {0.0, Fault::overflow};
    if (r < belowNormal) {
        // Subnormal or zero, the bits below 2^-1074 dropped. A subnormal's
        // bits are its count of 2^-1074.
        const long double units = std::trunc(r * 0x1p1074L);
        return {std::bit_cast<double>(static_cast<std::uint64_t>(units)), Fault::none};
    }
    return {static_cast<double>(r), Fault::none};
}

Outcome powerWork(double x, double y) {
    const std::uint64_t xBits = bitsOf(x);
    const std::uint64_t yBits = bitsOf(y);
    if (isZeroOrSubnormal(yBits)) return {1.0, Fault::none};

    const Parity parity = parityOf(yBits);
    const bool negated = isNegative(xBits) && parity == Parity::odd;
    if (isZeroOrSubnormal(xBits)) {
        if (isNegative(yBits)) return {0.0, Fault::singularity};
        return {negated ? -0.0 : 0.0, Fault::none};
    }
    if (isNegative(xBits) && parity == Parity::fractional) return {0.0, Fault::domain};

    const long double magnitude = std::fabs(static_cast<long double>(x));
    Outcome outcome = twoToThe(static_cast<long double>(y) * std::log2(magnitude));
    if (negated) outcome.value = -outcome.value;
    return outcome;
}

Outcome squareRootWork(double x) {
    const std::uint64_t bits = bitsOf(x);
    if ((bits & ~signBit) == 0) return {x, Fault::none};  // +0 or -0
    if (isNegative(bits)) return {0.0, Fault::domain};
    return {std::sqrt(x), Fault::none};
}

}  // namespace

double power(double x, double y) {
    const Outcome outcome = powerWork(x, y);
    switch (outcome.fault) {
        case Fault::none: break;
        case Fault::domain:
            raiseFailure(FailureCategory::math, failure::domainError, {}, "**: DOMAIN error");
        case Fault::singularity:
            raiseFailure(FailureCategory::math, failure::singularity, {}, "**: SING error");
        case Fault::overflow:
            raiseFailure(FailureCategory::math, failure::powerOverflow, {}, "**: OVERFLOW error");
    }
    return outcome.value;
}

double squareRoot(double x) {
    const Outcome outcome = squareRootWork(x);
    if (outcome.fault != Fault::none) {
        raiseFailure(FailureCategory::math, failure::domainError, {}, "sqrt: DOMAIN error");
    }
    return outcome.value;
}

double arcCosine(double x) {
    const ArcCosineOutcome outcome = arcCosineOf(x);
    if (outcome.domainError) {
        raiseFailure(FailureCategory::math, failure::domainError, {}, "acos: DOMAIN error");
    }
    return outcome.value;
}

}  // namespace quorvet
