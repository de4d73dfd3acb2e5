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
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/arcCosine.h"

#include <bit>
#include <cstdint>

namespace quorvet {
namespace {

constexpr int limbBits = 32;
constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 52) - 1;

// The last attempt's fraction limbs: 2048 bits. Arguments are doubles, 2^62
// of them in the domain, so by counting the nearest approach of an arc
// cosine to a midpoint between two doubles is expected near 2^-115 of the
// value; the first attempt's 128 bits decide all but such near ones, and
// 2048 bits lie some 1900 bits beyond them. An attempt at this size is
// taken as it comes.
constexpr int mostFractionLimbs = 64;
// A full product has twice the fraction limbs and two whole limbs.
constexpr int capacity = 2 * (mostFractionLimbs + 1);

// A nonnegative fixed-point number of `size` 32-bit limbs, least
// significant first, in storage of its own: no allocation, so nothing here
// can fail. The last limb is the whole part; the others hold 32 bits of
// fraction each. The product of two limbs fits in 64 bits on every
// compiler.
struct Fixed {
    int size;
    std::uint32_t limb[capacity];
};

Fixed zeroOfSize(int size) {
    Fixed a;
    a.size = size;
    for (int i = 0; i < size; ++i) a.limb[i] = 0;
    return a;
}

int fractionBitsOf(const Fixed& a) { return limbBits * (a.size - 1); }

// Bit k of the integer a * 2^fractionBits; none below bit 0.
bool bitAt(const Fixed& a, int k) { return k >= 0 && ((a.limb[k / limbBits] >> (k % limbBits)) & 1) != 0; }

void setBit(Fixed& a, int k, bool on) {
    const std::uint32_t mask = std::uint32_t{1} << (k % limbBits);
    a.limb[k / limbBits] = on ? a.limb[k / limbBits] | mask : a.limb[k / limbBits] & ~mask;
}

bool isZero(const Fixed& a) {
    for (int i = 0; i < a.size; ++i) {
        if (a.limb[i] != 0) return false;
    }
    return true;
}

// Negative, zero or positive as a is below, equal to or above b, a number
// of the same size.
int compare(const Fixed& a, const Fixed& b) {
    for (int i = a.size; i-- > 0;) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
}

Fixed sum(const Fixed& a, const Fixed& b) {
    Fixed result = zeroOfSize(a.size);
    std::uint64_t carry = 0;
    for (int i = 0; i < a.size; ++i) {
        carry += std::uint64_t{a.limb[i]} + b.limb[i];
        result.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= limbBits;
    }
    return result;
}

// a - b, for a >= b.
Fixed difference(const Fixed& a, const Fixed& b) {
    Fixed result = zeroOfSize(a.size);
    std::uint64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        const std::uint64_t d = std::uint64_t{a.limb[i]} - b.limb[i] - borrow;
        result.limb[i] = static_cast<std::uint32_t>(d);
        borrow = (d >> limbBits) & 1;
    }
    return result;
}

// Every limb of the exact product of two numbers of one size: twice as many
// fraction limbs as a's.
Fixed fullProduct(const Fixed& a, const Fixed& b) {
    Fixed result = zeroOfSize(a.size + b.size);
    for (int i = 0; i < a.size; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < b.size; ++j) {
            carry += std::uint64_t{a.limb[i]} * b.limb[j] + result.limb[i + j];
            result.limb[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= limbBits;
        }
        result.limb[i + b.size] = static_cast<std::uint32_t>(carry);
    }
    return result;
}

// a * b for two numbers of one size, truncated to their fraction bits; the
// whole part must fit one limb.
Fixed product(const Fixed& a, const Fixed& b) {
    const Fixed full = fullProduct(a, b);
    Fixed result = zeroOfSize(a.size);
    for (int i = 0; i < a.size; ++i) result.limb[i] = full.limb[i + a.size - 1];
    return result;
}

// a * k, exact while the whole part fits one limb.
Fixed scaled(const Fixed& a, std::uint32_t k) {
    Fixed result = zeroOfSize(a.size);
    std::uint64_t carry = 0;
    for (int i = 0; i < a.size; ++i) {
        carry += std::uint64_t{a.limb[i]} * k;
        result.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= limbBits;
    }
    return result;
}

// a / k, truncated.
Fixed quotient(const Fixed& a, std::uint32_t k) {
    Fixed result = zeroOfSize(a.size);
    std::uint64_t remainder = 0;
    for (int i = a.size; i-- > 0;) {
        const std::uint64_t current = (remainder << limbBits) | a.limb[i];
        result.limb[i] = static_cast<std::uint32_t>(current / k);
        remainder = current % k;
    }
    return result;
}

// A double in [0, 1], truncated to the fraction bits.
Fixed fixedOf(double m, int limbs) {
    Fixed result = zeroOfSize(limbs);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(m);
    const int field = static_cast<int>(bits >> 52);
    if (field == 0) return result;
    const std::uint64_t significand = (bits & fractionMask) | (std::uint64_t{1} << 52);
    const int shift = field - 1075 + fractionBitsOf(result);  // where bit 0 of the significand lands
    for (int i = 0; i <= 52; ++i) {
        if (i + shift >= 0 && ((significand >> i) & 1) != 0) setBit(result, i + shift, true);
    }
    return result;
}

// The double nearest to a > 0, ties to even; a lies in the normal range.
double nearestDouble(const Fixed& a) {
    int top = limbBits * a.size - 1;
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
    const int exponent = top - fractionBitsOf(a);  // a lies in [2^exponent, 2^(exponent + 1))
    const std::uint64_t field = static_cast<std::uint64_t>(exponent + 1023);
    return std::bit_cast<double>((field << 52) | (significand & fractionMask));
}

// sqrt(v / 2) truncated, for 0 <= v <= 1: the largest root with
// 2 root^2 <= v, decided bit by bit.
Fixed rootOfHalf(const Fixed& v) {
    Fixed target = zeroOfSize(2 * v.size);  // v with the fraction bits of a product
    for (int i = 0; i < v.size; ++i) target.limb[i + v.size - 1] = v.limb[i];
    Fixed root = zeroOfSize(v.size);
    for (int k = fractionBitsOf(root) - 1; k >= 0; --k) {
        setBit(root, k, true);
        if (compare(fullProduct(root, sum(root, root)), target) > 0) setBit(root, k, false);
    }
    return root;
}

// asin(y) for 0 <= y <= sqrt(1/2).
Fixed arcSine(const Fixed& y) {
    const Fixed square = product(y, y);
    Fixed term = y;  // (2n)! / (4^n (n!)^2) y^(2n + 1)
    Fixed total = y;
    for (std::uint32_t n = 1; !isZero(term); ++n) {
        term = quotient(scaled(product(term, square), 2 * n - 1), 2 * n);
        total = sum(total, quotient(term, 2 * n + 1));
    }
    return total;
}

// acos(m), or acos(-m) when negative, for a double 0 <= m <= 1.
Fixed arcCosineApproximation(double m, bool negative, int limbs) {
    Fixed one = zeroOfSize(limbs);
    one.limb[limbs - 1] = 1;
    const Fixed theta = scaled(arcSine(rootOfHalf(difference(one, fixedOf(m, limbs)))), 2);
    if (!negative) return theta;
    Fixed half = zeroOfSize(limbs);
    half.limb[limbs - 2] = std::uint32_t{1} << 31;
    return difference(scaled(arcSine(half), 6), theta);
}

// Units of the last fraction bit by which an approximation at F fraction
// bits may be off. An arc sine of n terms (n <= F + 3, the terms at least
// halving) loses under 4 units in each term's truncations, one in each
// division by 2n + 1 and 3 in the series' dropped tail, so under
// n + 2 ln(2n + 1) + 4 units; the truncated root and square add under 3.
// Twice the first arc sine and six times asin(1/2) (n <= F/2 + 3) stay
// under 5F + 400 in all; the bound leaves room beyond that.
Fixed approximationErrorBound(int limbs) {
    Fixed bound = zeroOfSize(limbs);
    bound.limb[0] = static_cast<std::uint32_t>(8 * (limbs - 1) * limbBits + 512);
    return bound;
}

}  // namespace

ArcCosineOutcome arcCosineOf(double x) { return arcCosineOf(x, 128); }

ArcCosineOutcome arcCosineOf(double x, int firstFractionBits) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t magnitudeBits = bits & ~signBit;
    const std::uint64_t oneBits = std::bit_cast<std::uint64_t>(1.0);
    // Finite doubles of one sign order as their bits do; infinities and
    // NaNs lie above them all.
    if (magnitudeBits > oneBits) return {0.0, true};
    const bool negative = (bits & signBit) != 0;
    if (magnitudeBits == oneBits && !negative) return {0.0, false};  // the one exact case
    // A zero or subnormal argument counts as zero.
    const bool zero = (magnitudeBits >> 52) == 0;
    const double m = zero ? 0.0 : std::bit_cast<double>(magnitudeBits);

    // At least two limbs of fraction, so that 1/2 has a limb of its own.
    int fractionLimbs = 2;
    if (firstFractionBits > 2 * limbBits) fractionLimbs = firstFractionBits / limbBits;
    if (fractionLimbs > mostFractionLimbs) fractionLimbs = mostFractionLimbs;
    for (;; fractionLimbs *= 2) {
        if (fractionLimbs > mostFractionLimbs) fractionLimbs = mostFractionLimbs;
        const Fixed theta = arcCosineApproximation(m, negative && !zero, fractionLimbs + 1);
        const Fixed bound = approximationErrorBound(fractionLimbs + 1);
        // Always above the bound: the smallest arc cosine, of 1 - 2^-53, is
        // about 2^-26.
        if (compare(theta, bound) > 0) {
            const double low = nearestDouble(difference(theta, bound));
            if (low == nearestDouble(sum(theta, bound))) return {low, false};
        }
        if (fractionLimbs == mostFractionLimbs) return {nearestDouble(theta), false};
    }
}

}  // namespace quorvet
