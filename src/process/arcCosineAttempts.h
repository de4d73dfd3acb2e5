// The arc cosine in fixed point on multi-limb integers. For 0 <= m <= 1,
//     acos(m) = 2 asin(sqrt((1 - m) / 2)),   acos(-m) = pi - acos(m),
// with pi = 6 asin(1/2) and the arc sine from its series
//     asin(y) = sum over n of (2n)! / (4^n (n!)^2 (2n + 1)) y^(2n + 1),
// whose terms at least halve for y <= sqrt(1/2). The approximation carries
// a bound on its error; when both ends of that interval round to the same
// double, that double is the correctly rounded arc cosine. Otherwise the
// work is repeated with twice the bits, up to 2048 (mostFractionLimbs).
// The arc cosine of a double other than 1 is transcendental, never a
// midpoint between two doubles, so a precision that decides the rounding
// always exists. The first attempt, at
// 128 bits, is off by less than 2^-117 and so leaves the rounding open only
// for an arc cosine that close to a midpoint.
//
// Open to the tests so that a first attempt with fewer bits, which leaves
// the rounding open far more often, shows the retries at work. Inline, so
// that only what a program calls is built into it.
#pragma once

#include "process/doubleRounding.h"  // first: its rules hold for all that follows

#include <cstdint>

#include "process/arcCosine.h"
#include "process/fixedPoint.h"
#include "process/ieeeDouble.h"

namespace quorvet::arcCosineAttempts {

// The last attempt's fraction limbs: 2048 bits. Arguments are doubles, 2^62
// of them in the domain, so by counting the nearest approach of an arc
// cosine to a midpoint between two doubles is expected near 2^-115 of the
// value; the first attempt's 128 bits decide all but such near ones, and
// 2048 bits lie some 1900 bits beyond them. An attempt at this size is
// taken as it comes.
inline constexpr int mostFractionLimbs = 64;

// Nonnegative numbers below 4 in the fixed point of process/fixedPoint.h,
// with F limbs of fraction and one limb before the point. Products and
// quotients truncate; sums, differences and products by a 32-bit integer
// are exact.
template <int F>
using Fixed = fixedPoint::Wide<F, 1>;

// The double nearest to a > 0, ties to even; a lies in the normal range.
template <int F>
double nearestDouble(const Fixed<F>& a) {
    int top = 32 * (F + 1) - 1;
    while (!bitAt(a, top)) --top;
    std::uint64_t significand = 0;
    for (int k = top; k > top - 53; --k) significand = (significand << 1) | (bitAt(a, k) ? 1 : 0);
    bool below = false;  // any bit under the rounding bit
    for (int k = top - 54; k >= 0 && !below; --k) below = bitAt(a, k);
    if (bitAt(a, top - 53) && (below || (significand & 1) != 0)) ++significand;
    if (significand == std::uint64_t{1} << 53) {
        significand >>= 1;
        ++top;
    }
    const int exponent = top - 32 * F;  // a lies in [2^exponent, 2^(exponent + 1))
    const std::uint64_t field = static_cast<std::uint64_t>(exponent + 1023);
    return ieee::fromBits((field << 52) | (significand & ieee::fractionMask));
}

// sqrt(v / 2) truncated, for 0 <= v <= 1: the largest root with
// 2 root^2 <= v, decided bit by bit.
template <int F>
Fixed<F> rootOfHalf(const Fixed<F>& v) {
    Fixed<2 * F> target{};  // v with the fraction bits of a product
    for (int i = 0; i < F + 1; ++i) target.limb[i + F] = v.limb[i];
    Fixed<F> root{};
    for (int k = 32 * F - 1; k >= 0; --k) {
        setBit(root, k);
        if (isLess(target, exactProduct(root, root + root))) clearBit(root, k);
    }
    return root;
}

// asin(y) for 0 <= y <= sqrt(1/2).
template <int F>
Fixed<F> arcSine(const Fixed<F>& y) {
    const Fixed<F> square = y * y;
    Fixed<F> term = y;  // (2n)! / (4^n (n!)^2) y^(2n + 1)
    Fixed<F> total = y;
    for (std::uint32_t n = 1; !isZero(term); ++n) {
        term = term * square * (2 * n - 1) / (2 * n);
        total = total + term / (2 * n + 1);
    }
    return total;
}

// acos(m), or acos(-m) when negative, for a double 0 <= m <= 1.
template <int F>
Fixed<F> arcCosineApproximation(double m, bool negative) {
    const Fixed<F> theta = arcSine(rootOfHalf(fixedPoint::wideInteger<F, 1>(1) - fixedPoint::wideOf<F, 1>(m))) * 2;
    if (!negative) return theta;
    return arcSine(fixedPoint::powerOfTwo<F, 1>(-1)) * 6 - theta;
}

// Units of the last fraction bit by which an approximation at F fraction
// limbs may be off. An arc sine of n terms (n <= 32F + 3, the terms at
// least halving) loses under 4 units in each term's truncations, one in
// each division by 2n + 1 and 3 in the series' dropped tail, so under
// n + 2 ln(2n + 1) + 4 units; the truncated root and square add under 3.
// Twice the first arc sine and six times asin(1/2) (n <= 16F + 3) stay
// under 160F + 400 in all; the bound leaves room beyond that.
template <int F>
Fixed<F> approximationErrorBound() {
    Fixed<F> bound{};
    bound.limb[0] = static_cast<std::uint32_t>(8 * F * 32 + 512);
    return bound;
}

// acos(m), or acos(-m) when negative, correctly rounded: attempts at F
// limbs of fraction, then twice as many, while the bound leaves the
// rounding open.
template <int F>
double roundedArcCosine(double m, bool negative) {
    const Fixed<F> theta = arcCosineApproximation<F>(m, negative);
    const Fixed<F> bound = approximationErrorBound<F>();
    // Always above the bound: the smallest arc cosine, of 1 - 2^-53, is
    // about 2^-26.
    if (isLess(bound, theta)) {
        const double low = nearestDouble(theta - bound);
        if (low == nearestDouble(theta + bound)) return low;
    }
    if constexpr (F >= mostFractionLimbs) {
        return nearestDouble(theta);
    } else {
        return roundedArcCosine<2 * F>(m, negative);
    }
}

// arcCosineOf (process/arcCosine.h) with a first attempt at FirstLimbs
// limbs of fraction, a power of two from 2 (64 bits) on; the program's is 4.
template <int FirstLimbs>
ArcCosineOutcome arcCosineFrom(double x) {
    static_assert(FirstLimbs >= 2 && FirstLimbs <= mostFractionLimbs && (FirstLimbs & (FirstLimbs - 1)) == 0);
    const ieee::Bits bits = ieee::bitsOf(x);
    const ieee::Bits magnitudeBits = bits & ~ieee::signBit;
    const ieee::Bits oneBits = ieee::bitsOf(1.0);
    // Finite doubles of one sign order as their bits do; infinities and
    // NaNs lie above them all.
    if (magnitudeBits > oneBits) return {0.0, true};
    const bool negative = ieee::isNegative(bits);
    if (magnitudeBits == oneBits && !negative) return {0.0, false};  // the one exact case
    // A zero or subnormal argument counts as zero.
    const bool zero = ieee::exponentField(magnitudeBits) == 0;
    const double m = zero ? 0.0 : ieee::fromBits(magnitudeBits);
    return {roundedArcCosine<FirstLimbs>(m, negative && !zero), false};
}

}  // namespace quorvet::arcCosineAttempts
