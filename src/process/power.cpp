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
// Only IEEE double operations (+ - * / and comparisons, each rounded once)
// and integer arithmetic are used; no product is fused, no wider format
// and no library function takes part, so every processor gives the same
// bits. No operation can overflow, divide by zero or be invalid.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/power.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "process/powerPaths.h"
#include "process/powerTables.h"

namespace quorvet {
namespace {

using Bits = std::uint64_t;
namespace tables = powerTables;

constexpr Bits signBit = Bits{1} << 63;
constexpr Bits implicitBit = Bits{1} << 52;
constexpr Bits fractionMask = implicitBit - 1;

Bits bitsOf(double x) { return std::bit_cast<Bits>(x); }
double fromBits(Bits bits) { return std::bit_cast<double>(bits); }
int exponentField(Bits bits) { return static_cast<int>((bits >> 52) & 0x7FF); }

// 2^k for -1022 <= k <= 1023.
double twoTo(int k) { return fromBits(static_cast<Bits>(k + 1023) << 52); }

constexpr PowerOutcome overflowed{0.0, PowerFault::overflow};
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

// ---- Double-double arithmetic ---------------------------------------------

// A double-double number: head + tail, with |tail| at most half a unit in
// the last place of head (doubleDoubleLog's result only far below head, as
// it says).
struct DoubleDouble {
    double head;
    double tail;
};

// a + b exactly, when a is zero or its exponent is at least b's.
DoubleDouble fastTwoSum(double a, double b) {
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// a + b exactly, for any a and b.
DoubleDouble twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// a in two halves of 26 bits or fewer (Dekker), for |a| < 2^995.
DoubleDouble split(double a) {
    const double scaled = a * 134217729.0;  // 2^27 + 1
    const double head = scaled - (scaled - a);
    return {head, a - head};
}

// a * b exactly, unless the product comes near the subnormal range; for a
// already split into `as`.
DoubleDouble twoProduct(double a, const DoubleDouble& as, double b) {
    const double product = a * b;
    const DoubleDouble bs = split(b);
    const double error =
        ((as.head * bs.head - product) + as.head * bs.tail + as.tail * bs.head) + as.tail * bs.tail;
    return {product, error};
}

DoubleDouble twoProduct(double a, double b) { return twoProduct(a, split(a), b); }

// ---- The fast path -----------------------------------------------------------

// A positive normal x as 2^e * m, with m within 2^-10 of 1 + i/512; for m
// within 2^-10 of 2, as 2^(e+1) * (m/2) and i = 0, so that x near 1 gives
// e = 0 and i = 0 from either side.
struct Reduced {
    int e;
    int i;
    double m;
};

Reduced reduce(Bits x) {
    const Bits rounded = x + (Bits{1} << 42);
    const int e = exponentField(rounded) - 1023;
    const int i = static_cast<int>((rounded >> 43) & 511);
    return {e, i, fromBits(x - (static_cast<Bits>(e) << 52))};
}

// ln x for a positive normal x, as head + tail:
//   ln x = e ln 2 - ln r + ln(1 + z), z = m r - 1, |z| <= 2^-10 (1 + 2^-10).
// Each operation's error, in the order of the code:
// - r has 20 significant bits, so with m cut into a 33-bit head and its
//   rest both products are exact and z = zh + zt is an exact double-double
//   (twoSum), |zt| <= 2^-53 |zh|.
// - ln(1 + z) = z - z^2/2 + z^3 (1/3 - z/4 + ... - z^5/8) + O(z^9/9): the
//   square exact (twoProduct); `series`, below |z|^3/3 (1 + 2^-9), with
//   four roundings of 2^-53 relative (its products and the polynomial's
//   sums, whose higher terms are below 2^-11 of the first): 2^-51 |z|^3/3;
//   the truncation 2^-93. Its tail, the sums of `seriesTail`, each below
//   |z|^3/3 + 2^-62 |z|: four roundings of 2^-53 of that. zh - zh^2/2 is
//   exact (fastTwoSum, |zh| >= zh^2/2).
//   So ln(1 + z) is within 2^-51.4 |z|^3 + 2^-110 |z| < 2^-71.3 |z|.
// - e ln 2: e * ln2Head is exact (42 bits times 11); e * ln2Tail, below
//   2^-34, rounds by 2^-87, and ln2Tail itself is good to 2^-98 |e|:
//   2^-86.4 in all. -ln r is the table's double-double, good to 2^-106.
// - e ln2Head + logHead is exact (fastTwoSum: |e ln2Head| >= ln 2 >
//   logHead unless e = 0); adding log1p's head takes twoSum, exact
//   whatever the magnitudes (e = -1 with i = 511 cancels to 2^-11).
// - the tails' four sums, each below 2^-30 + 2^-53 |ln x|: 2^-83 + 2^-106
//   |ln x| each.
// So for e = 0 and i = 0 (x within 2^-11 of 1, ln x = ln(1 + z)) the error
// is below 2^-71.3 |z| < 2^-71.2 |ln x|; otherwise |ln x| > 2^-11 and it is
// below 2^-79.7 + 2^-104 |ln x|, the series' part only 2^-81.5 (|z| <=
// 2^-10) and the sums' 2^-80.9. The result is the pair (head, tail) as
// summed, not renormalized.
DoubleDouble doubleDoubleLog(Bits x) {
    const Reduced reduced = reduce(x);
    const tables::LogEntry& entry = tables::logTable[reduced.i];
    const double r = entry.reciprocal;
    const double mHead = fromBits(bitsOf(reduced.m) & ~((Bits{1} << 20) - 1));
    const double mTail = reduced.m - mHead;
    const DoubleDouble z = twoSum(mHead * r - 1.0, mTail * r);

    const DoubleDouble square = twoProduct(z.head, z.head);
    const double zh = z.head;
    // The polynomial in pairs of terms (Estrin), so that its products run
    // side by side.
    const double z2 = square.head;
    const double series = (z2 * zh) * ((1.0 / 3 + zh * -0.25) + z2 * ((0.2 + zh * (-1.0 / 6)) +
                                                                     z2 * (1.0 / 7 + zh * -0.125)));
    const double seriesTail = ((series + square.head * z.tail) - (0.5 * square.tail + zh * z.tail)) + z.tail;
    const DoubleDouble log1p = fastTwoSum(zh, -0.5 * square.head);

    const double e = reduced.e;
    const DoubleDouble base = fastTwoSum(e * tables::ln2Head, entry.logHead);
    const DoubleDouble sum = twoSum(base.head, log1p.head);
    const double tail =
        sum.tail + (base.tail + ((e * tables::ln2Tail + entry.logTail) + (log1p.tail + seriesTail)));
    // Left as they are, head and tail (|tail| < 2^-29 + 2^-52 |ln x|, and
    // below 2^-20 |head|): the product with y needs the head early, and
    // renormalizing would change nothing that follows.
    return {sum.head, tail};
}

// e^t for a double-double t with -746 <= t <= 710, as (head + tail) * 2^scale
// with 1 - 2^-9 < head + tail < 2:
//   t = k ln 2/256 + r, e^t = 2^(k/256) e^r, |r| <= ln 2/512 (1 + 2^-30).
// Each operation's error, relative to e^t, in the order of the code:
// - kd is a whole number, |kd| <= 746 * 369.4 < 2^18.1. kd * ln2By256Head is
//   exact (19 bits times 33) and so is rHead, by Sterbenz's lemma (it is
//   t's head itself when kd = 0).
// - rTail: kd * ln2By256Tail, below 2^-23.5, rounds by 2^-77, the
//   difference by 2^-77, and the table's tail is good to 2^-95 |kd|: below
//   2^-75.4 |kd| / 2^18.1, that is 2^-84.9 |t| + 2^-95.
// - r = rHead + rTail as the exact double-double rh + rl (twoSum), |rl| <=
//   2^-62.5.
// - e^r = 1 + rh + rh^2/2 + rh^3 (1/6 + ... + rh^4/5040) + rl + rh rl:
//   rh^2 rounded, by 2^-53 of it, costs 2^-73 in rh^2/2, the largest
//   error of all (an exact square would take a dozen operations more on
//   the path that every call waits for, to make a rare retry rarer); the
//   polynomial's truncation (rh^8/8!) is 2^-91, the dropped rl rh^2/2
//   2^-82.5; `cubic`, below 2^-31.1, has about 3.5 roundings of 2^-53
//   relative: 2^-82.3. 1 + rh and then + rh^2/2 are exact (fastTwoSum),
//   and the four sums of `low`, each below 2^-30.9, round by 2^-84 each:
//   2^-82.
// - times the table's 2^(j/256) = Th + Tl (good to 2^-106): the head
//   product exact (twoProduct), Th low and the two sums round by 2^-84.9,
//   2^-83 and 2^-83 (relative to the product), Tl low dropped 2^-83.9.
// So e^t is within 2^-72.9 + 2^-84.9 |t| of itself, relative.
struct Scaled {
    DoubleDouble value;
    int scale;
};

Scaled doubleDoubleExp(DoubleDouble t) {
    constexpr double shifter = 0x1.8p52;  // adding it rounds to a whole number
    const double kd = (t.head * tables::by256OverLn2 + shifter) - shifter;
    const int k = static_cast<int>(kd);
    const double rHead = t.head - kd * tables::ln2By256Head;
    const double rTail = t.tail - kd * tables::ln2By256Tail;
    const DoubleDouble r = twoSum(rHead, rTail);
    const double rh = r.head;
    const double r2 = rh * rh;
    const double cubic =
        (r2 * rh) * ((1.0 / 6 + rh * (1.0 / 24)) + r2 * ((1.0 / 120 + rh * (1.0 / 720)) + r2 * (1.0 / 5040)));
    const DoubleDouble one = fastTwoSum(1.0, rh);
    const DoubleDouble withSquare = fastTwoSum(one.head, 0.5 * r2);
    const double low = (withSquare.tail + one.tail) + (r.tail + (rh * r.tail + cubic));

    const tables::ExpEntry& entry = tables::expTable[k & 255];
    const DoubleDouble product = twoProduct(entry.head, {entry.headHigh, entry.headLow}, withSquare.head);
    const double tail = product.tail + (entry.head * low + entry.tail * withSquare.head);
    return {fastTwoSum(product.head, tail), k >> 8};
}

// The bound on the relative error of the fast path's e^t, from the bounds
// of its stages:
// - ln x (doubleDoubleLog): within 2^-71.2 |ln x| near 1, else 2^-79.7 + 2^-104
//   |ln x|; so within min(2^-71.2 |ln x|, 2^-79.7) + 2^-104 |ln x| for
//   every x (|ln x| > 2^-11 away from 1).
// - t = y ln x (logOfPower): y times that; y head exact (twoProduct);
//   y tail and its sum with the product's tail each round by 2^-53 of
//   about |y tail|: 2^-74.6 |t| each near 1 (the tail about |z|^3/3,
//   below 2^-21.6 |head|), 2^-82 |y| + 2^-104 |t| each elsewhere; the last
//   sum is exact (fastTwoSum). So t is within min(2^-70.9 |t|, 2^-79.3 |y|)
//   + 2^-103 |t|. An error d in t is a relative error d (1 + 2d) in e^t.
// - e^t (doubleDoubleExp): 2^-72.9 + 2^-84.9 |t|.
// The sum is below 2^-72.8 + 2^-84.7 |t| + min(2^-70.9 |t|, 2^-79.3 |y|);
// the bound is twice that. The rounding test's own sums (2^-105) and the
// product head * bound (2^-53 of it) fit within the factor two. A
// subnormal t (y ln x below 2^-1022) makes the product inexact by 2^-1074,
// which the constant covers.
double fastRelativeErrorBound(double t, double y) {
    const double tMagnitude = t < 0 ? -t : t;
    const double yMagnitude = y < 0 ? -y : y;
    const double nearOne = tMagnitude * 0x1p-70;
    const double elsewhere = yMagnitude * 0x1.8p-79;  // 2^-78.4
    return 0x1.2p-72 + tMagnitude * 0x1.3p-84 + (nearOne < elsewhere ? nearOne : elsewhere);
}

// Results whose scale lies outside the normal doubles' range, or near its
// ends: overflow, the subnormal truncation and the boundary between them
// and the normal range. False when the error bound leaves it open.
bool roundAtTheEnds(const Scaled& result, double error, PowerOutcome& outcome) {
    const DoubleDouble v = result.value;
    const int scale = result.scale;
    const double low = v.head + (v.tail - error);
    const double high = v.head + (v.tail + error);
    if (scale > 0) {
        if (low != high) return false;
        // Rounded with an unbounded exponent, x^y is low * 2^scale.
        if (low >= twoTo(1024 - scale)) {
            outcome = overflowed;
        } else {
            outcome = {low * twoTo(scale - 1022) * twoTo(1022), PowerFault::none};
        }
        return true;
    }
    const double limit = twoTo(-1022 - scale);  // 2^-1022 / 2^scale
    if (high >= limit) {
        if (low != high) return false;
        outcome = {low * twoTo(scale + 200) * twoTo(-200), PowerFault::none};
        return true;
    }
    // Below the normal range however it rounds: truncate to units of 2^-1074.
    const int shift = scale + 1074;
    if (shift < -1) {
        outcome = {0.0, PowerFault::none};
        return true;
    }
    const double unitScale = twoTo(shift);
    const double head = v.head * unitScale;
    const double whole = static_cast<double>(static_cast<Bits>(head));
    const double fraction = (head - whole) + v.tail * unitScale;
    const double margin = error * unitScale + 0x1p-50;
    Bits units = static_cast<Bits>(whole);
    if (fraction >= 0.5) {
        const double below = 1.0 - fraction;
        if (below < margin && below > -margin) return false;
        if (below < 0) ++units;
    } else {
        if (fraction < margin && fraction > -margin) return false;
        if (fraction < 0 && units > 0) --units;
    }
    outcome = {fromBits(units), PowerFault::none};
    return true;
}

// ln(x^y) = y ln x, the exponent t of e^t, as a double-double, for
// |y| < 2^64.
DoubleDouble logOfPower(double x, double y) {
    const DoubleDouble logarithm = doubleDoubleLog(bitsOf(x));
    const DoubleDouble product = twoProduct(y, logarithm.head);
    return fastTwoSum(product.head, product.tail + y * logarithm.tail);
}

// The fast path: x^y for a positive normal x and a normal y when its
// rounding test decides, else false.
bool fastPower(double x, double y, PowerOutcome& outcome) {
    const Bits xBits = bitsOf(x);
    if ((bitsOf(y) & ~signBit) >= bitsOf(0x1p64)) {
        // |ln x| >= 2^-53 unless x = 1, so |t| > 2^11: far beyond both ends.
        if (x == 1.0) {
            outcome = {1.0, PowerFault::none};
        } else {
            outcome = (x > 1.0) == (y > 0.0) ? overflowed : PowerOutcome{0.0, PowerFault::none};
        }
        return true;
    }
    // Squares, the program's most frequent power, come correctly rounded
    // from one product whenever they are normal.
    if (y == 2.0 && exponentField(xBits) >= 1023 - 511 && exponentField(xBits) < 1023 + 511) {
        outcome = {x * x, PowerFault::none};
        return true;
    }
    if (y == 1.0) {
        outcome = {x, PowerFault::none};
        return true;
    }

    const DoubleDouble t = logOfPower(x, y);
    // e^709.79 > 2^1024; e^-745.2 < 2^-1075.
    if (t.head > 709.79) {
        outcome = overflowed;
        return true;
    }
    if (t.head < -745.2) {
        outcome = {0.0, PowerFault::none};
        return true;
    }

    const Scaled result = doubleDoubleExp(t);
    const double error = result.value.head * fastRelativeErrorBound(t.head, y);
    if (result.scale >= -1021 && result.scale <= 1022) {
        const double low = result.value.head + (result.value.tail - error);
        const double high = result.value.head + (result.value.tail + error);
        if (low != high) return false;
        outcome = {low * twoTo(result.scale), PowerFault::none};
        return true;
    }
    return roundAtTheEnds(result, error, outcome);
}

// x^y for a positive normal x and a normal y.
PowerOutcome positivePower(double x, double y) {
    PowerOutcome outcome;
    if (fastPower(x, y, outcome)) return outcome;
    if (powerPaths::exactPower(x, y, outcome)) return outcome;
    return powerPaths::accuratePower(x, y);
}

// |x|^y when x or y is infinite and neither is a NaN (see power.h).
PowerOutcome infinitePower(double magnitude, double y) {
    const bool beyond = exponentField(bitsOf(y)) == 0x7FF ? magnitude != 1.0 && (magnitude > 1.0) == (y > 0.0)
                                                          : y > 0.0;
    if (beyond) return overflowed;
    return {exponentField(bitsOf(y)) == 0x7FF && magnitude == 1.0 ? 1.0 : 0.0, PowerFault::none};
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
// lies at some positive distance from every boundary, and so the accurate
// path's retries end.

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

// odd * 2^exponent, odd < 2^54, by the rules of powerOf.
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
    const std::int64_t unitShift = exponent + 1074;
    Bits units = 0;
    if (unitShift >= 0) {
        units = odd << unitShift;
    } else if (unitShift > -64) {
        units = odd >> -unitShift;
    }
    return {fromBits(units), PowerFault::none};
}

// ---- The accurate path: fixed point, 288 bits and more ---------------------------

// A signed number in two's complement with F 32-bit limbs of fraction and
// two before the point (64 bits), the least significant first. Every
// product and quotient is truncated, an error of at most one unit u =
// 2^-32F; sums, differences and products by a 32-bit integer are exact
// (no value here comes near 2^63).
template <int F>
struct Wide {
    static constexpr int limbs = F + 2;
    std::uint32_t limb[limbs];
};

template <int F>
Wide<F> wideInteger(std::uint32_t n) {
    Wide<F> w{};
    w.limb[F] = n;
    return w;
}

template <int F>
bool isNegative(const Wide<F>& a) {
    return (a.limb[F + 1] >> 31) != 0;
}

template <int F>
Wide<F> operator+(const Wide<F>& a, const Wide<F>& b) {
    Wide<F> sum{};
    std::uint64_t carry = 0;
    for (int i = 0; i < Wide<F>::limbs; ++i) {
        carry += std::uint64_t{a.limb[i]} + b.limb[i];
        sum.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return sum;
}

template <int F>
Wide<F> operator-(const Wide<F>& a) {
    Wide<F> negated{};
    std::uint64_t carry = 1;
    for (int i = 0; i < Wide<F>::limbs; ++i) {
        carry += static_cast<std::uint32_t>(~a.limb[i]);
        negated.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return negated;
}

template <int F>
Wide<F> operator-(const Wide<F>& a, const Wide<F>& b) {
    return a + -b;
}

template <int F>
Wide<F> magnitudeOf(const Wide<F>& a) {
    return isNegative(a) ? -a : a;
}

template <int F>
Wide<F> operator*(const Wide<F>& a, const Wide<F>& b) {
    constexpr int limbs = Wide<F>::limbs;
    const Wide<F> x = magnitudeOf(a);
    const Wide<F> y = magnitudeOf(b);
    std::uint32_t product[2 * limbs] = {};
    for (int i = 0; i < limbs; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < limbs; ++j) {
            carry += std::uint64_t{x.limb[i]} * y.limb[j] + product[i + j];
            product[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        product[i + limbs] = static_cast<std::uint32_t>(carry);
    }
    Wide<F> result{};
    for (int i = 0; i < limbs; ++i) result.limb[i] = product[i + F];
    return isNegative(a) != isNegative(b) ? -result : result;
}

template <int F>
Wide<F> operator*(const Wide<F>& a, std::uint32_t n) {
    const Wide<F> x = magnitudeOf(a);
    Wide<F> result{};
    std::uint64_t carry = 0;
    for (int i = 0; i < Wide<F>::limbs; ++i) {
        carry += std::uint64_t{x.limb[i]} * n;
        result.limb[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return isNegative(a) ? -result : result;
}

template <int F>
Wide<F> operator/(const Wide<F>& a, std::uint32_t n) {
    const Wide<F> x = magnitudeOf(a);
    Wide<F> result{};
    std::uint64_t remainder = 0;
    for (int i = Wide<F>::limbs - 1; i >= 0; --i) {
        remainder = (remainder << 32) | x.limb[i];
        result.limb[i] = static_cast<std::uint32_t>(remainder / n);
        remainder %= n;
    }
    return isNegative(a) ? -result : result;
}

// a * 2^n, arithmetic for negative n (toward minus infinity, an error
// below u); no bit is shifted past the sign.
template <int F>
Wide<F> scaledBy(const Wide<F>& a, int n) {
    constexpr int limbs = Wide<F>::limbs;
    const std::uint32_t fill = isNegative(a) ? 0xFFFF'FFFFu : 0u;
    const auto limbAt = [&](int i) { return i < 0 ? 0u : i >= limbs ? fill : a.limb[i]; };
    const int whole = (n >= 0 ? n : -n) / 32;
    const int bits = (n >= 0 ? n : -n) % 32;
    Wide<F> result{};
    for (int i = 0; i < limbs; ++i) {
        if (n >= 0) {
            const std::uint32_t high = limbAt(i - whole);
            const std::uint32_t low = limbAt(i - whole - 1);
            result.limb[i] = bits == 0 ? high : (high << bits) | (low >> (32 - bits));
        } else {
            const std::uint32_t low = limbAt(i + whole);
            const std::uint32_t high = limbAt(i + whole + 1);
            result.limb[i] = bits == 0 ? low : (low >> bits) | (high << (32 - bits));
        }
    }
    return result;
}

// 2^n for -32F <= n < 62.
template <int F>
Wide<F> powerOfTwo(int n) {
    Wide<F> w{};
    const int bit = n + 32 * F;
    w.limb[bit / 32] = std::uint32_t{1} << (bit % 32);
    return w;
}

// A finite double below 2^62 in magnitude; bits below u are dropped.
template <int F>
Wide<F> wideOf(double x) {
    const Bits bits = bitsOf(x);
    const int field = exponentField(bits);
    const Bits significand = (bits & fractionMask) | (field != 0 ? implicitBit : 0);
    Wide<F> w{};
    w.limb[0] = static_cast<std::uint32_t>(significand);
    w.limb[1] = static_cast<std::uint32_t>(significand >> 32);
    const int exponent = (field != 0 ? field : 1) - 1075;
    w = exponent + 32 * F < -64 ? Wide<F>{} : scaledBy(w, exponent + 32 * F);
    return (bits & signBit) != 0 ? -w : w;
}

// The 64 bits before the point (two's complement).
template <int F>
std::int64_t wholePart(const Wide<F>& a) {
    return static_cast<std::int64_t>((std::uint64_t{a.limb[F + 1]} << 32) | a.limb[F]);
}

template <int F>
Wide<F> fractionPart(const Wide<F>& a) {
    Wide<F> f = a;
    f.limb[F] = 0;
    f.limb[F + 1] = 0;
    return f;
}

// |a| < |b| for b >= 0.
template <int F>
bool isBelow(const Wide<F>& a, const Wide<F>& b) {
    return isNegative(magnitudeOf(a) - b);
}

// ln 2 truncated to F limbs: the table's most significant ones.
template <int F>
Wide<F> wideLn2() {
    constexpr int tableLimbs = static_cast<int>(std::size(tables::ln2Fraction));
    static_assert(F <= tableLimbs);
    Wide<F> w{};
    for (int i = 0; i < F; ++i) w.limb[i] = tables::ln2Fraction[tableLimbs - F + i];
    return w;
}

// e^a for |a| <= 1: the series of e^s, s = a/2^16 truncated, to its N-th
// power, N = 2F + 1, then squared 16 times.
//   |s| <= 2^-16, so the series' tail is below |s|^(N+1) < u 2^-32; each
//   term t_n = (t_(n-1) s)/n is truncated twice (2u), the error it brings
//   from t_(n-1) shrinks by |s|; so e^s within (2N + 1)u, relative.
//   s itself is off by u: 2^16 u relative in e^a.
//   A squaring doubles the relative error and adds u/S <= 3u (every
//   value lies above e^-1): 16 of them give (2 + 2^-60)^16 (e0 + 3u).
// Relative error of e^a: below 2^16.01 (2N + 5)u + 2^16 u < 2^17 (N + 4)u,
// and below 2^25 u for every F used here (N <= 145).
template <int F>
Wide<F> wideExp(const Wide<F>& a) {
    const Wide<F> small = scaledBy(a, -16);
    const Wide<F> one = wideInteger<F>(1);
    Wide<F> term = one;
    Wide<F> sum = one;
    for (std::uint32_t n = 1; n <= 2 * F + 1; ++n) {
        term = term * small / n;
        sum = sum + term;
    }
    for (int i = 0; i < 16; ++i) sum = sum * sum;
    return sum;
}

// ln x for a positive normal x = 2^e m: the fast path's ln m, g, refined
// once by ln m = g + ln(1 + U), U = m e^-g - 1.
//   g is taken as the F-limb number G that it rounds to; the identity
//   holds for G exactly, so that rounding costs nothing.
//   e^-G within 2^25 u relative (|G| < 1), times m (< 2) truncated: U
//   within 1.01 2^25 u + u. |U| < 2^-64, as the fast path's ln m is good
//   to 2^-71.
//   ln(1 + U) by its series to U^K, K = F/2 + 2: the tail is below |U|^(K+1)
//   < 2^-64 u; each power and quotient truncated, 2u a term. The series
//   passes U's error on times 1 + 2^-63.
//   e ln 2, |e| <= 1075, with ln 2 truncated: within 2^11 u.
// Absolute error of ln x: below 2^11 u + 1.03 2^25 u + (2K + 2)u < 2^26 u.
template <int F>
Wide<F> wideLog(Bits x) {
    const Reduced reduced = reduce(x);
    const DoubleDouble guess = doubleDoubleLog(bitsOf(reduced.m));
    const Wide<F> g = wideOf<F>(guess.head) + wideOf<F>(guess.tail);
    const Wide<F> u = wideOf<F>(reduced.m) * wideExp(-g) - wideInteger<F>(1);
    Wide<F> power = u;
    Wide<F> log1p = u;
    for (std::uint32_t n = 2; n <= F / 2 + 2; ++n) {
        power = power * u;
        const Wide<F> term = power / n;
        log1p = (n & 1) != 0 ? log1p + term : log1p - term;
    }
    const std::uint32_t e = static_cast<std::uint32_t>(reduced.e < 0 ? -reduced.e : reduced.e);
    const Wide<F> eLn2 = wideLn2<F>() * e;
    return (reduced.e < 0 ? -eLn2 : eLn2) + g + log1p;
}

// The binary exponent of |y|'s bound: |y| < 2^yBits, at least 0.
int magnitudeBits(Bits yBits) {
    const int bits = exponentField(yBits) - 1022;
    return bits > 0 ? bits : 0;
}

// x^y at F limbs of fraction, rounded by the rules of powerOf, when the
// error bound below decides the rounding; false otherwise. For a positive
// normal x and a normal y with |y| < 2^64 and |y ln x| <= 746.
//
// The error, in units u = 2^-32F, with |y| < 2^b (b = magnitudeBits):
//   ln x within 2^26 u (wideLog); t = y ln x, the product exact and
//   its scaling by 2^(ey - 1075) truncated: within 2^(b + 26) u + u.
//   k ln 2, |k| <= 1076, with ln 2 truncated: within 2^11 u; so r =
//   t - k ln 2 within 2^(b + 27) u, and |r| < ln 2 / 2 + 2^-30 < 1.
//   e^r within 2^25 u relative (wideExp) and r's error times
//   1 + 2^-100: v = e^r, doubled when below 1, is within 2^(b + 28) u
//   relative, 2^(b + 29) u absolute as v < 2.
// So with the bound 2^(b + 29) u:
// - to nearest: v 2^52's fraction must lie farther than 2^(b + 81) u
//   from 1/2 (the midpoints). v near 1 or 2 needs nothing more: the
//   midpoints next to them lie 2^-54 away.
// - below the normal range: v 2^s, s = k + 1074 <= 51, truncated to a
//   whole number; its fraction must lie farther than 2^(b + 29 + s) u,
//   plus u for the shift's own truncation when s = -1, from 0 and 1. For
//   s < -1, v 2^s < 1/2 and the result is 0 however v is off.
template <int F>
bool accurateAt(double x, double y, PowerOutcome& outcome, bool takeAsItComes = false) {
    // t = y ln x, with y = Y 2^ey: the product Y ln x < 2^63 fits before
    // the point, and t itself stays below 746.
    const Wide<F> logarithm = wideLog<F>(bitsOf(x));
    const Bits yBits = bitsOf(y);
    const Bits significand = (yBits & fractionMask) | implicitBit;
    const Wide<F> magnitude = magnitudeOf(logarithm);
    Wide<F> t = scaledBy(magnitude * static_cast<std::uint32_t>(significand >> 32), 32) +
                magnitude * static_cast<std::uint32_t>(significand);
    t = scaledBy(t, exponentField(yBits) - 1075);
    if (isNegative(logarithm) != ((yBits & signBit) != 0)) t = -t;

    // t = k ln 2 + r, |r| < 0.35; x^y = e^r 2^k with 1 <= e^r < 2 after
    // moving a factor 2 into k when needed.
    const double approximate = static_cast<double>(wholePart(t)) + t.limb[F - 1] * 0x1p-32;
    const double kd = approximate * 1.4426950408889634;
    int k = static_cast<int>(kd < 0 ? kd - 0.5 : kd + 0.5);
    const Wide<F> kLn2 = wideLn2<F>() * static_cast<std::uint32_t>(k < 0 ? -k : k);
    Wide<F> v = wideExp(k < 0 ? t + kLn2 : t - kLn2);
    if (wholePart(v) == 0) {
        v = scaledBy(v, 1);
        --k;
    }
    // v's error is below 2^boundBits; a bound of half a unit in the last
    // place or more decides nothing (only a first attempt of few bits
    // comes near it).
    const int boundBits = magnitudeBits(yBits) + 29 - 32 * F;
    if (!takeAsItComes && boundBits + 52 >= -1) return false;

    // To nearest with an unbounded exponent; a tie is to even, but exact
    // ties never come here (exactPower).
    const Wide<F> units = scaledBy(v, 52);
    const Wide<F> distance = fractionPart(units) - powerOfTwo<F>(-1);
    if (!takeAsItComes && isBelow(distance, powerOfTwo<F>(boundBits + 52))) return false;
    Bits significandOut = static_cast<Bits>(wholePart(units));
    if (!isNegative(distance)) ++significandOut;
    // The carry moves the rounded result's exponent, not v's.
    int roundedK = k;
    if (significandOut == Bits{1} << 53) {
        significandOut >>= 1;
        ++roundedK;
    }
    if (roundedK >= 1024) {
        outcome = overflowed;
        return true;
    }
    if (roundedK >= -1022) {
        const Bits field = static_cast<Bits>(roundedK + 1023);
        outcome = {fromBits((field << 52) | (significandOut & fractionMask)), PowerFault::none};
        return true;
    }
    // Below the normal range: the exact value truncated to units of 2^-1074.
    const int shift = k + 1074;
    if (shift < -1) {
        outcome = {0.0, PowerFault::none};
        return true;
    }
    const Wide<F> scaled = scaledBy(v, shift);
    const Wide<F> fraction = fractionPart(scaled);
    const Wide<F> margin = powerOfTwo<F>(boundBits + shift + 1);
    if (!takeAsItComes && (isBelow(fraction, margin) || isBelow(wideInteger<F>(1) - fraction, margin))) {
        return false;
    }
    outcome = {fromBits(static_cast<Bits>(wholePart(scaled))), PowerFault::none};
    return true;
}

}  // namespace

namespace powerPaths {

bool fastPathDecides(double x, double y) {
    PowerOutcome outcome;
    return fastPower(x, y, outcome);
}

FastApproximation fastApproximation(double x, double y) {
    const DoubleDouble t = logOfPower(x, y);
    const Scaled result = doubleDoubleExp(t);
    return {result.value.head, result.value.tail, result.scale, fastRelativeErrorBound(t.head, y)};
}

PowerOutcome accuratePower(double x, double y) { return accuratePower(x, y, 288); }

// Ziv's strategy: each attempt that cannot decide is repeated with about
// twice the bits. It ends: exactPower has taken every x^y that is a
// rounding boundary, so the exact value lies some distance from every
// boundary, and each attempt's bound is at most half the last one's.
// Only an x^y within 2^-2200 of a boundary would reach the last attempt
// undecided; that one is taken as it comes.
PowerOutcome accuratePower(double x, double y, int firstFractionBits) {
    PowerOutcome outcome{};
    if (firstFractionBits <= 64 && accurateAt<2>(x, y, outcome)) return outcome;
    if (firstFractionBits <= 128 && accurateAt<4>(x, y, outcome)) return outcome;
    if (accurateAt<9>(x, y, outcome)) return outcome;
    if (accurateAt<18>(x, y, outcome)) return outcome;
    if (accurateAt<36>(x, y, outcome)) return outcome;
    accurateAt<72>(x, y, outcome, true);
    return outcome;
}

bool exactPower(double x, double y, PowerOutcome& outcome) {
    const Dyadic base = dyadicOf(bitsOf(x));
    const Dyadic power = dyadicOf(bitsOf(y));
    const bool negative = y < 0.0;
    constexpr std::int64_t beyondRange = 1 << 13;
    if (base.odd == 1) {
        // A power of two: exact when e y is a whole number.
        const std::int64_t e = base.exponent < 0 ? -base.exponent : base.exponent;
        std::int64_t exponent = 0;
        if (e == 0) {
            // x = 1
        } else if (power.exponent >= 0) {
            const bool huge = power.exponent > 13 || power.odd > (Bits{1} << 13);
            exponent = huge ? beyondRange : e * static_cast<std::int64_t>(power.odd << power.exponent);
        } else {
            if (-power.exponent > 11) return false;  // e < 2^11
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

PowerOutcome powerOf(double x, double y) {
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

    const double magnitude = fromBits(xBits & ~signBit);
    PowerOutcome outcome = exponentField(xBits) == 0x7FF || exponentField(yBits) == 0x7FF
                               ? infinitePower(magnitude, y)
                               : positivePower(magnitude, y);
    if (negative && parity == Parity::odd && outcome.fault == PowerFault::none) outcome.value = -outcome.value;
    return outcome;
}

}  // namespace quorvet
