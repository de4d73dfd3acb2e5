// x^y, correctly rounded, in three ways that the arguments try in turn:
//
// - The fast path: ln|x| by a table of 512 reciprocals and a polynomial, in
//   double-double arithmetic; t = y ln|x| as a double-double; e^t by a
//   table of 2^(j/256) and a polynomial. Its error is bounded (below) and a
//   rounding test checks that every value within the bound rounds alike.
// - Exact values: when the test fails, x^y may be exactly a double, a
//   midpoint between two doubles, or a subnormal without remainder. Those
//   are found and rounded with integers.
// - The accurate path: otherwise, the same in fixed point of 288 bits of
//   fraction and more, with a rounding test of its own and a retry with
//   about twice the bits while it cannot decide.
//
// Only IEEE double operations (+ - * / and comparisons, each rounded once;
// in the fast path's fused form also the fused multiply-add, rounded once)
// and integer arithmetic are used; no wider format and no library function
// takes part, and a result is correctly rounded whichever form found it,
// so every processor gives the same bits. No operation can overflow,
// divide by zero or be invalid.
//
// The three ways are in process/powerPaths.h; here the case table of
// powerOrFault, and the exact values.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/power.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "process/ieeeDouble.h"
#include "process/powerPaths.h"

// Which form of the fast path this build runs (see powerPaths.h): the
// fused one always where every processor the build is for has the fused
// multiply-add (64-bit ARM; x86 built for such processors only), as the
// processor answers where only some have it (x86, where most processors
// made since 2013 have it), and the plain one where the compiler offers no
// way to ask (the web build among them).
#define QUORVET_FUSED_NEVER 0
#define QUORVET_FUSED_ASKED 1
#define QUORVET_FUSED_ALWAYS 2
#if defined(__EMSCRIPTEN__) || !defined(__GNUC__)
#define QUORVET_FUSED QUORVET_FUSED_NEVER
#elif defined(__FMA__) || defined(__ARM_FEATURE_FMA) || defined(__aarch64__)
#define QUORVET_FUSED QUORVET_FUSED_ALWAYS
#elif defined(__x86_64__) || defined(__i386__)
#define QUORVET_FUSED QUORVET_FUSED_ASKED
#else
#define QUORVET_FUSED QUORVET_FUSED_NEVER
#endif

// The functions of the fused form: built for processors with AVX and FMA3
// where the processor is asked, and called only when it says it has both
// (and that the system keeps AVX's registers, which "avx" includes).
#if QUORVET_FUSED == QUORVET_FUSED_ASKED
#define QUORVET_FUSED_CODE [[gnu::target("avx,fma")]]
#else
#define QUORVET_FUSED_CODE
#endif

namespace quorvet {
namespace {

// Whether the build has the fused form at all.
constexpr bool fusedBuilt = QUORVET_FUSED != QUORVET_FUSED_NEVER;

#if QUORVET_FUSED == QUORVET_FUSED_ASKED
bool askProcessor() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
}

// Asked once, before main. A power taken by another file's initialization
// before this one (none is) would find false and take the plain form: the
// same result, a little later.
const bool processorFuses = askProcessor();
#else
constexpr bool processorFuses = QUORVET_FUSED == QUORVET_FUSED_ALWAYS;
#endif

}  // namespace

namespace powerPaths {

bool fusedForm() { return processorFuses; }

QUORVET_FUSED_CODE bool fusedFastPower(double x, double y, PowerOutcome& outcome) {
    return fastPower<fusedBuilt>(x, y, outcome);
}

QUORVET_FUSED_CODE Approximation fusedApproximation(double x, double y) { return approximation<fusedBuilt>(x, y); }

}  // namespace powerPaths

namespace {

using namespace powerPaths;
using ieee::isFinite;

constexpr PowerOutcome domainFault{0.0, PowerFault::domain};


enum class Parity : unsigned char { fractional, even, odd };

// For a normal or infinite y. From 2^53 on every double is even.
Parity parityOf(Bits bits) {
    const int field = exponentField(bits);
    if (field < 1023) return Parity::fractional;  // |y| < 1
    if (field > 1075) return Parity::even;
    const Bits significand = (bits & fractionMask) | implicitBit;
    const int unitBit = 1075 - field;  // the bit that weighs 1
    if ((significand & ((Bits{1} << unitBit) - 1)) != 0) return Parity::fractional;
    return ((significand >> unitBit) & 1) != 0 ? Parity::odd : Parity::even;
}

// ---- Exact values --------------------------------------------------------------
//
// Which x^y can lie on a rounding boundary. Every boundary (a double, a
// midpoint between two doubles, a multiple of 2^-1074 below the normal
// range) is a dyadic number m 2^q with m odd and m < 2^54. Let x = a 2^e
// (a odd) and y = n / 2^s (n odd, s >= 0; y > 0 when s > 0). Then
// - x^y is rational only when a is a perfect 2^s-th power and e a multiple
//   of 2^s: an s-th root of 2 of a rational number that is not a perfect
//   power is irrational (unique factorisation), and so is its power n.
// - a rational x^y is dyadic only when a = 1 or y > 0 (for y < 0 it is
//   2^(-ey) / a^|y| with an odd denominator above 1).
// - a dyadic x^y = a^y 2^(ey) with a > 1 has a^y odd and at least 3^y, so
//   at most 54 bits needs y <= 34 and, for s > 0, a root a^(1/2^s) >= 3
//   whose 2^s-th power stays below 2^53: s <= 5.
// So x^y is a boundary only if it is a dyadic number of at most 54
// significant bits, and exactPower finds every such x^y: a power of two
// whenever e y is whole, and otherwise y = n / 2^s with s <= 5 and n <= 34.
// This is the characterization of exact and midpoint cases of Lauter and
// Lefevre, "An efficient rounding boundary test for pow(x, y) in double
// precision", IEEE Transactions on Computers 58(2), 2009, for the
// boundaries of rounding to nearest and of the truncation. Every other x^y
// lies at some positive distance from every boundary, which the accurate
// path's retries, with about twice the bits each, close in on (how far they
// go, and what that assumes, is in powerPaths.h at accuratePowerFrom).

// An odd integer and a power of two.
struct Dyadic {
    Bits odd;
    std::int64_t exponent;
};

Dyadic dyadicOf(Bits bits) {
    const int field = exponentField(bits);
    const Bits significand = (bits & fractionMask) | implicitBit;
    const int zeros = std::countr_zero(significand);
    return {significand >> zeros, static_cast<std::int64_t>(field) - 1075 + zeros};
}

// base^n when it stays below 2^54, else 0.
Bits smallPower(Bits base, std::int64_t n) {
    constexpr Bits limit = Bits{1} << 54;
    Bits result = 1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (result > (limit - 1) / base) return 0;
        result *= base;
    }
    return result;
}

// The square root of n when n is a perfect square, else 0; n < 2^53.
Bits exactSquareRoot(Bits n) {
    // Both conversions are exact and the root is correctly rounded.
    Bits root = static_cast<Bits>(std::sqrt(static_cast<double>(n)));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    return root * root == n ? root : 0;
}

// odd * 2^exponent, odd < 2^54, by the rules of powerOrFault.
PowerOutcome roundDyadic(Bits odd, std::int64_t exponent) {
    const int length = 64 - std::countl_zero(odd);
    if (exponent + length > 1100) return overflowed;
    if (exponent + length < -1100) return {0.0, PowerFault::none};
    Bits significand = odd;
    std::int64_t scale = exponent;
    if (length == 54) {  // a midpoint: to even
        significand = (odd >> 1) + ((odd >> 1) & 1);
        scale += 1;
        if (significand == Bits{1} << 53) {
            significand >>= 1;
            scale += 1;
        }
    }
    const int shift = 53 - (64 - std::countl_zero(significand));
    significand <<= shift;
    scale -= shift;  // the value is significand * 2^scale, 2^52 <= significand < 2^53
    if (scale + 52 >= 1024) return overflowed;
    if (scale + 52 >= -1022) {
        const Bits field = static_cast<Bits>(scale + 52 + 1023);
        return {fromBits((field << 52) | (significand & fractionMask)), PowerFault::none};
    }
    // Below the normal range: the exact value truncated to units of 2^-1074.
    // Its rounding to 53 bits is below 2^-1022, so the value itself is:
    // odd 2^unitShift < 2^52, and a left shift moves the length bits of odd
    // at most 52 - length places.
    const std::int64_t unitShift = exponent + 1074;
    Bits units = 0;
    assert(unitShift + length <= 52);
    if (unitShift >= 0) {
        units = odd << unitShift;
    } else if (unitShift > -64) {
        units = odd >> -unitShift;
    }
    return {fromBits(units), PowerFault::none};
}

// x^y for a positive normal x and a normal y.
template <bool Fused>
QUORVET_FAST_PATH PowerOutcome positivePower(double x, double y) {
    PowerOutcome outcome;
    if (fastPower<Fused>(x, y, outcome)) return outcome;
    if (powerPaths::exactPower(x, y, outcome)) return outcome;
    return powerPaths::accuratePower(x, y);
}

// |x|^y when x or y is infinite and neither is a NaN (see power.h).
PowerOutcome infinitePower(double magnitude, double y) {
    const bool yInfinite = !isFinite(bitsOf(y));
    const bool beyond = yInfinite ? magnitude != 1.0 && (magnitude > 1.0) == (y > 0.0) : y > 0.0;
    if (beyond) return overflowed;
    return {yInfinite && magnitude == 1.0 ? 1.0 : 0.0, PowerFault::none};
}

}  // namespace

namespace powerPaths {

PowerOutcome accuratePower(double x, double y) { return accuratePowerFrom<9>(x, y); }

bool exactPower(double x, double y, PowerOutcome& outcome) {
    const Dyadic base = dyadicOf(bitsOf(x));
    const Dyadic power = dyadicOf(bitsOf(y));
    const bool negative = y < 0.0;
    // x = 2^(+-e) with e <= 1023 < 2^10, x normal. A result exponent beyond
    // +-2^13 is far outside what roundDyadic can return (it overflows
    // beyond 2^1100 and is 0 below 2^-1100): every larger one is clamped to
    // it, before a product could leave 64 bits.
    constexpr std::int64_t beyondRange = 1 << 13;
    if (base.odd == 1) {
        // A power of two: exact when e y is a whole number.
        const std::int64_t e = base.exponent < 0 ? -base.exponent : base.exponent;
        std::int64_t exponent = 0;
        if (e == 0) {
            // x = 1
        } else if (power.exponent >= 0) {
            // y = odd 2^k, a whole number. Beyond either threshold |y| > 2^13
            // and so |e y| > 2^13; within both |y| <= 2^26 and e |y| < 2^36.
            const bool huge = power.exponent > 13 || power.odd > (Bits{1} << 13);
            exponent = huge ? beyondRange : e * static_cast<std::int64_t>(power.odd << power.exponent);
        } else {
            // y = odd / 2^s: e y is whole only when 2^s divides e, so never
            // for s > 10 (e < 2^10; 11 is a safe bound). Then e / 2^s >= 1:
            // an odd above 2^20 (any threshold from 2^13 would do) puts |e y|
            // beyond 2^13, and below it e / 2^s odd < 2^30.
            if (-power.exponent > 11) return false;
            const std::int64_t divisor = std::int64_t{1} << -power.exponent;
            if (e % divisor != 0) return false;
            const bool huge = power.odd > (Bits{1} << 20);
            exponent = huge ? beyondRange : e / divisor * static_cast<std::int64_t>(power.odd);
        }
        if (exponent > beyondRange) exponent = beyondRange;
        if ((base.exponent < 0) != negative) exponent = -exponent;
        outcome = roundDyadic(1, exponent);
        return true;
    }
    // An odd base above 1 needs a positive y, a small one, and for y = n/2^k
    // a base that is a 2^k-th power: the other powers are not dyadic or
    // have more than 54 bits.
    if (negative) return false;
    Bits root = base.odd;
    std::int64_t exponent = base.exponent;
    if (power.exponent < 0) {
        const int steps = static_cast<int>(-power.exponent);
        if (steps > 5) return false;  // 3^(2^6) > 2^53
        if (exponent % (std::int64_t{1} << steps) != 0) return false;
        for (int i = 0; i < steps; ++i) {
            root = exactSquareRoot(root);
            if (root == 0) return false;
        }
        exponent /= std::int64_t{1} << steps;
    }
    if (power.exponent > 5 || power.odd > 34) return false;  // 3^35 > 2^54
    const std::int64_t n = static_cast<std::int64_t>(power.odd) << (power.exponent > 0 ? power.exponent : 0);
    const Bits odd = smallPower(root, n);
    if (odd == 0) return false;
    outcome = roundDyadic(odd, exponent * n);
    return true;
}

}  // namespace powerPaths

namespace {

// powerOrFault with the fast path in the given form.
template <bool Fused>
QUORVET_FAST_PATH PowerOutcome powerIn(double x, double y) {
    const Bits xBits = bitsOf(x);
    const Bits yBits = bitsOf(y);
    if (exponentField(yBits) == 0) return {1.0, PowerFault::none};
    if (x != x || y != y) return domainFault;

    const Parity parity = parityOf(yBits);
    const bool negative = (xBits & signBit) != 0;
    if (exponentField(xBits) == 0) {
        if ((yBits & signBit) != 0) return {0.0, PowerFault::singularity};
        return {negative && parity == Parity::odd ? -0.0 : 0.0, PowerFault::none};
    }
    if (negative && parity == Parity::fractional) return domainFault;

    const double magnitude = negative ? -x : x;
    PowerOutcome outcome =
        !isFinite(xBits) || !isFinite(yBits) ? infinitePower(magnitude, y) : positivePower<Fused>(magnitude, y);
    if (negative && parity == Parity::odd && outcome.fault == PowerFault::none) outcome.value = -outcome.value;
    return outcome;
}

QUORVET_FUSED_CODE PowerOutcome fusedPower(double x, double y) { return powerIn<fusedBuilt>(x, y); }

}  // namespace

PowerOutcome powerOrFault(double x, double y) { return processorFuses ? fusedPower(x, y) : powerIn<false>(x, y); }

}  // namespace quorvet
