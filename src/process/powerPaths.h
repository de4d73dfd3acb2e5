// The three ways by which power.cpp finds x^y, open to the tests so that
// each can be checked on its own: the fast path's error against its bound,
// and the two slower ways on every argument, not only on the few that the
// fast path hands on. Inline, so that only what a program calls is built
// into it.
#pragma once

#include "process/doubleRounding.h"  // first: its rules hold for all that follows

#include <cstdint>
#include <iterator>

#include "process/fixedPoint.h"
#include "process/ieeeDouble.h"
#include "process/power.h"
#include "process/powerTables.h"

namespace quorvet::powerPaths {

using fixedPoint::powerOfTwo;
using fixedPoint::Wide;
using fixedPoint::wideInteger;
using fixedPoint::wideOf;
using ieee::Bits;
using ieee::bitsOf;
using ieee::exponentField;
using ieee::fractionMask;
using ieee::fromBits;
using ieee::implicitBit;
using ieee::signBit;
namespace tables = powerTables;

// 2^k for -1022 <= k <= 1023.
inline double twoTo(int k) { return fromBits(static_cast<Bits>(k + 1023) << 52); }

inline constexpr PowerOutcome overflowed{0.0, PowerFault::overflow};

// ---- Double-double arithmetic ---------------------------------------------

// A double-double number: head + tail, with |tail| at most half a unit in
// the last place of head (doubleDoubleLog's result only far below head, as
// it says).
struct DoubleDouble {
    double head;
    double tail;
};

// a + b exactly, when a is zero or its exponent is at least b's.
inline DoubleDouble fastTwoSum(double a, double b) {
    const double sum = a + b;
    return {sum, b - (sum - a)};
}

// a + b exactly, for any a and b.
inline DoubleDouble twoSum(double a, double b) {
    const double sum = a + b;
    const double bPart = sum - a;
    return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// a in two halves of 26 bits or fewer (Dekker), for |a| < 2^995.
inline DoubleDouble split(double a) {
    const double scaled = a * 134217729.0;  // 2^27 + 1
    const double head = scaled - (scaled - a);
    return {head, a - head};
}

// a * b exactly, unless the product comes near the subnormal range; for a
// already split into `as`.
inline DoubleDouble twoProduct(double a, const DoubleDouble& as, double b) {
    const double product = a * b;
    const DoubleDouble bs = split(b);
    const double error =
        ((as.head * bs.head - product) + as.head * bs.tail + as.tail * bs.head) + as.tail * bs.tail;
    return {product, error};
}

inline DoubleDouble twoProduct(double a, double b) { return twoProduct(a, split(a), b); }

// a * a exactly, as twoProduct(a, a) with its two cross products, equal,
// added as one: in Dekker's product every partial sum is exact, so the
// sum of both at once is that same exact number, and 2 (h t) is exact.
inline DoubleDouble twoSquare(double a) {
    const double product = a * a;
    const DoubleDouble as = split(a);
    const double error = ((as.head * as.head - product) + 2.0 * (as.head * as.tail)) + as.tail * as.tail;
    return {product, error};
}

// ---- Fused multiply-adds ---------------------------------------------------------
//
// The fast path comes in two forms, the same operations but for these:
// Fused = false uses only products and sums, each rounded once; Fused = true
// also uses the fused multiply-add a b + c, rounded once (IEEE 754's
// fusedMultiplyAdd, as exact as the other operations), which many
// processors have and some do not. Both forms decide only what their error
// bound proves, and the rounding they then give is the correct one, so a
// power's result is the same bits whichever form computed it; only which
// arguments the fast path hands on can differ (the fused form's bound is
// the same, its real error smaller). The fused form is built only into
// code for processors that have the instruction (power.cpp chooses).
// The fast path's functions are always inlined, so that the fused form's
// multiply-adds become instructions of the function built for such
// processors, never a call to the C library's fma.
#if defined(__GNUC__)
#define QUORVET_FAST_PATH [[gnu::always_inline]] inline
#else
#define QUORVET_FAST_PATH inline
#endif

// a b + c: one rounding when fused, two (the product's, the sum's) when not.
template <bool Fused>
QUORVET_FAST_PATH double mulAdd(double a, double b, double c) {
    if constexpr (Fused) {
        return __builtin_fma(a, b, c);
    } else {
        return a * b + c;
    }
}

// a b exactly, as twoProduct: the fused form's error term a b - RN(a b) is
// itself a double and the fused multiply-add gives it exactly; the same
// pair, in two operations instead of a dozen.
template <bool Fused>
QUORVET_FAST_PATH DoubleDouble exactProduct(double a, const DoubleDouble& as, double b) {
    if constexpr (Fused) {
        const double product = a * b;
        return {product, __builtin_fma(a, b, -product)};
    } else {
        return twoProduct(a, as, b);
    }
}

template <bool Fused>
QUORVET_FAST_PATH DoubleDouble exactProduct(double a, double b) {
    if constexpr (Fused) {
        return exactProduct<true>(a, {}, b);
    } else {
        return twoProduct(a, b);
    }
}

template <bool Fused>
QUORVET_FAST_PATH DoubleDouble exactSquare(double a) {
    if constexpr (Fused) {
        return exactProduct<true>(a, {}, a);
    } else {
        return twoSquare(a);
    }
}

// ---- The fast path -----------------------------------------------------------

// A positive normal x as 2^e * m, with m within 2^-10 of 1 + i/512; for m
// within 2^-10 of 2, as 2^(e+1) * (m/2) and i = 0, so that x near 1 gives
// e = 0 and i = 0 from either side.
struct Reduced {
    int e;
    int i;
    double m;
};

inline Reduced reduce(Bits x) {
    const Bits rounded = x + (Bits{1} << 42);
    const int e = exponentField(rounded) - 1023;
    const int i = static_cast<int>((rounded >> 43) & 511);
    return {e, i, fromBits(x - (static_cast<Bits>(e) << 52))};
}

// ln x for a positive normal x, as head + tail:
//   ln x = e ln 2 - ln r + ln(1 + z), z = m r - 1, |z| <= 2^-10 (1 + 2^-10).
// Each operation's error, in the order of the code (a fused multiply-add
// rounds once where the plain form rounds its product and its sum, so
// each bound below holds for both forms):
// - z = zh + zt exactly. Plain: r has 20 significant bits, so with m cut
//   into a 33-bit head and its rest both products are exact, and so is
//   their sum as a double-double (twoSum): |zt| <= 2^-53 |zh|. Fused: see
//   the code; |zt| <= 2^-53. For i = 0 (r = 1) both give zh = m - 1 and
//   zt = 0.
// - ln(1 + z) = z - z^2/2 + z^3 (1/3 - z/4 + ... - z^5/8) + O(z^9/9)
//   + zt (1 - zh + zh^2) + O(zt zh^3): the square exact (exactSquare);
//   `series`, below |z|^3/3 (1 + 2^-9), with four roundings of 2^-53
//   relative (its products and the polynomial's sums, whose higher terms
//   are below 2^-11 of the first): 2^-51 |z|^3/3; the truncation 2^-93.
//   `tailTerms`, below 2^-52.9, rounds by 2^-104 in all, and its sum with
//   the series by 2^-53 |z|^3/3 (1 + 2^-8). The dropped zt zh^3 is below
//   2^-93 |z| plain and 2^-83 fused, and 0 for i = 0. zh - zh^2/2 is exact
//   (fastTwoSum, |zh| >= zh^2/2).
//   So for i = 0, ln(1 + z) is within 2^-51.4 |z|^3 + 2^-104 |z| < 2^-71.3 |z|.
// - e ln 2: e * ln2Head is exact (42 bits times 11); e * ln2Tail, below
//   2^-34, rounds by 2^-87, and ln2Tail itself is good to 2^-98 |e|:
//   2^-86.4 in all. -ln r is the table's double-double, good to 2^-106.
// - e ln2Head + logHead is exact (fastTwoSum: |e ln2Head| >= ln 2 >
//   logHead unless e = 0). Adding log1p's head is exact too (fastTwoSum):
//   that head is below 2^-9, so its exponent is -10 or lower, and the base
//   is 0 for e = 0 and i = 0 and otherwise at least 2^-10 (its smallest,
//   0.000978, is e = -1 with i = 511; e = 0 with i >= 1 gives at least
//   ln(1 + 1/512) - 2^-20), so that the base's exponent is the larger.
// - the tails' five sums, in any order each below 2^-30 + 2^-53 |ln x|:
//   2^-83 + 2^-106 |ln x| each.
// So for e = 0 and i = 0 (x in [1 - 2^-11, 1 + 2^-10), ln x = ln(1 + z),
// |ln x| < 2^-10) the error is below 2^-71.3 |z| < 2^-71.2 |ln x|;
// otherwise |ln x| > 2^-11 and it is below 2^-79.7 + 2^-104 |ln x|: the
// series' part 2^-81.5 (|z| <= 2^-10), the sums' 2^-80.9, e ln 2's 2^-86.4
// and the fused form's dropped zt zh^3 2^-83, 2^-79.96 in all. The result
// is the pair (head, tail) as summed, not renormalized.
template <bool Fused>
QUORVET_FAST_PATH DoubleDouble doubleDoubleLog(Bits x) {
    const Reduced reduced = reduce(x);
    const tables::LogEntry& entry = tables::logTable[reduced.i];
    const double r = entry.reciprocal;
    DoubleDouble z;
    if constexpr (Fused) {
        // m r rounded and its exact error; the rounded product lies within
        // a factor 2 of 1, so p - 1 is exact (Sterbenz). |zt| <= 2^-53,
        // and zt = 0 for i = 0 (r = 1), so near 1 z is the same as below.
        const double p = reduced.m * r;
        z = {p - 1.0, __builtin_fma(reduced.m, r, -p)};
    } else {
        const double mHead = fromBits(bitsOf(reduced.m) & ~((Bits{1} << 20) - 1));
        const double mTail = reduced.m - mHead;
        z = twoSum(mHead * r - 1.0, mTail * r);
    }

    const DoubleDouble square = exactSquare<Fused>(z.head);
    const double zh = z.head;
    // The polynomial in pairs of terms (Estrin), so that its products run
    // side by side.
    const double z2 = square.head;
    // The terms of z^5 to z^8, over z^5; then those of z^3 to z^8.
    const double fifthOn = mulAdd<Fused>(z2, mulAdd<Fused>(zh, -0.125, 1.0 / 7), mulAdd<Fused>(zh, -1.0 / 6, 0.2));
    const double series = (z2 * zh) * mulAdd<Fused>(z2, fifthOn, mulAdd<Fused>(zh, -0.25, 1.0 / 3));
    // z's tail times 1 - zh + zh^2, and the square's tail, ready before
    // the series is.
    const double tailTerms =
        mulAdd<Fused>(square.head, z.tail, z.tail) - mulAdd<Fused>(zh, z.tail, 0.5 * square.tail);
    const double seriesTail = series + tailTerms;
    const DoubleDouble log1p = fastTwoSum(zh, -0.5 * square.head);

    const double e = reduced.e;
    const DoubleDouble base = fastTwoSum(e * tables::ln2Head, entry.logHead);
    const DoubleDouble sum = fastTwoSum(base.head, log1p.head);
    const double tail = ((sum.tail + log1p.tail) + (base.tail + mulAdd<Fused>(e, tables::ln2Tail, entry.logTail))) +
                        seriesTail;
    // Left as they are, head and tail (|tail| < 2^-29 + 2^-52 |ln x|, and
    // below 2^-20 |head|): the product with y needs the head early.
    return {sum.head, tail};
}

// e^t for t = head + tail with -746 <= t <= 710 and |tail| <= 2^-30 (the
// tail need not be below head's unit), as (head + tail) * 2^scale with
// 1 - 2^-9 < head + tail < 2 and |tail| < 2^-19, not renormalized:
//   t = k ln 2/256 + r, e^t = 2^(k/256) e^r,
//   |r| <= ln 2/512 (1 + 2^-30) + 2^-30 < 2^-9.52.
// Each operation's error, relative to e^t, in the order of the code (the
// fused multiply-adds round once where the plain form rounds twice):
// - kd is a whole number, |kd| <= 746 * 369.4 < 2^18.1. rHead is exact:
//   t's head itself when kd = 0; otherwise kd * ln2By256Head is exact (19
//   bits times 33) and a multiple of 2^-41, head (above 2^-10) a multiple
//   of its unit, 2^-62 or more, so their difference, below 2^-9.5, is a
//   multiple of 2^-62 with 53 bits or fewer.
// - rTail: kd * ln2By256Tail, below 2^-23.5, rounds by 2^-77, the
//   difference with t's tail, below 2^-23.4, by 2^-77, and the table's
//   tail is good to 2^-95 |kd|: below 2^-75.4 |kd| / 2^18.1, that is
//   2^-84.9 |t| + 2^-95.
// - r = rHead + rTail as the exact double-double rh + rl (twoSum), |rl| <=
//   2^-62.5.
// - e^r = 1 + rh + q, q = rh^2/2 + rh^3 (1/6 + ... + rh^4/5040) + rl +
//   rh rl, |rh| <= 2^-9.52 and |q| < 2^-20.05. In q: rh^2 rounded, by
//   2^-53 of it, costs 2^-73.05 in rh^2/2, one of the two largest errors
//   (an exact square would take a dozen operations more on the path that
//   every call waits for, to make a rare retry rarer); the polynomial's
//   truncation (rh^8/8!) is 2^-91, the dropped rl rh^2/2 2^-82.5; `cubic`,
//   below 2^-31.1, has about 3.5 roundings of 2^-53 relative: 2^-82.3;
//   its sum with rl + rh rl rounds by 2^-84.1, and the last sum, below
//   2^-20, by half its unit, 2^-74. So q is within 2^-72.44 of its value.
// - times the table's 2^(j/256) = Th + Tl (good to 2^-106), the errors
//   taken relative to Th (1 <= Th < 2): Th rh exact (twoProduct, from the
//   table's halves of Th; for |rh| below 2^-960, off by 2^-1000 at most),
//   and so is its sum with Th (fastTwoSum, |Th rh| < 1 <= Th). Th q
//   rounds by 2^-53 of Th 2^-20.05: 2^-73.05. Tl (1 + rh + rh^2/2), with
//   its sums and product rounded (2^-53 of Tl each), and the dropped
//   Tl (q - rh^2/2), |q - rh^2/2| < 2^-31.09: with Tl <= 2^-53 Th,
//   2^-84.09 in all. The sums of
//   `tail`: the two small ones, below 2^-51.99, round by 2^-105; the last,
//   with Th q, below 2^-20.05, by 2^-73.05.
//   Relative to the product T e^r >= Th e^-|r| (1 - 2^-53), each of these
//   weighs at most 1.0014 times as much: 2^-71.24 in all with the 2^-95
//   above. The pair (sum's head, tail) holds that value exactly; |tail|
//   is below |Th q| + 2^-50 < 2^-19.
// So e^t is within 2^-71.2 + 2^-84.9 |t| of itself, relative.
struct Scaled {
    DoubleDouble value;
    int scale;
};

template <bool Fused>
QUORVET_FAST_PATH Scaled doubleDoubleExp(DoubleDouble t) {
    constexpr double shifter = 0x1.8p52;  // adding it rounds to a whole number
    const double kd = mulAdd<Fused>(t.head, tables::by256OverLn2, shifter) - shifter;
    const int k = static_cast<int>(kd);
    const double rHead = mulAdd<Fused>(-kd, tables::ln2By256Head, t.head);
    const double rTail = mulAdd<Fused>(-kd, tables::ln2By256Tail, t.tail);
    const DoubleDouble r = twoSum(rHead, rTail);
    const double rh = r.head;
    const double r2 = rh * rh;
    const double cubic =
        (r2 * rh) * mulAdd<Fused>(r2, mulAdd<Fused>(r2, 1.0 / 5040, mulAdd<Fused>(rh, 1.0 / 720, 1.0 / 120)),
                                  mulAdd<Fused>(rh, 1.0 / 24, 1.0 / 6));
    const double q = mulAdd<Fused>(0.5, r2, cubic + mulAdd<Fused>(rh, r.tail, r.tail));

    // T e^r = Th + Th rh + Th q + Tl e^r: the product with rh, exact, is
    // ready as soon as rh is, side by side with the polynomial.
    const tables::ExpEntry& entry = tables::expTable[k & 255];
    const DoubleDouble product = exactProduct<Fused>(entry.head, {entry.headHigh, entry.headLow}, rh);
    const DoubleDouble sum = fastTwoSum(entry.head, product.head);
    const double tail = mulAdd<Fused>(
        entry.head, q, mulAdd<Fused>(entry.tail, mulAdd<Fused>(0.5, r2, 1.0 + rh), sum.tail + product.tail));
    return {{sum.head, tail}, k >> 8};
}

// The bound on the relative error of the fast path's e^t, from the bounds
// of its stages, with L = |ln x|:
// - ln x (doubleDoubleLog): near 1 (L < 2^-10) within 2^-71.2 L, which is
//   below both 2^-68.7 L and 2^-81.2; elsewhere (L > 2^-11) within
//   2^-79.7 + 2^-104 L, and 2^-79.7 < 2^-68.7 L. So for every x within
//   min(2^-68.7 L, 2^-79.7) + 2^-104 L.
// - t = y ln x (logOfPower): y times that, min(2^-68.7 |t|, 2^-79.7 |y|)
//   + 2^-104 |t|. The product with the head is exact (exactProduct); y
//   tail, and its sum with the product's tail, each round by 2^-53 of
//   about |y tail| (once, fused). Near 1 the tail is below 2^-21.6 |head| (about |z|^3/3):
//   2^-73.6 |t| for both, below 2^-81 |y| as L < 2^-10. Elsewhere the tail
//   is below 2^-29 + 2^-52 L: 2^-81 |y| + 2^-104 |t| for both, below
//   2^-70 |t| + 2^-104 |t| as L > 2^-11. With the product tail's own
//   2^-106 |t|: min(2^-70 |t|, 2^-81 |y|) + 2^-103.6 |t|. The pair holds
//   the sum exactly, renormalized (fastTwoSum) or not. In all, an error d
//   in t with
//   |d| <= min(2^-68.1 |t|, 2^-79.1 |y|) + 2^-102.7 |t|
//   (2^-68.7 + 2^-70 < 2^-68.1, 2^-79.7 + 2^-81 < 2^-79.1), below 2^-58
//   for |t| <= 746.
// - e^t (doubleDoubleExp): a relative error e below 2^-71.2 + 2^-84.9 |t|.
// The result is e^(t + d) (1 + e), off e^t by (e^|d| - 1) + |e| e^|d|, so
// below S = (1 + 2^-57) (2^-71.2 + 2^-84.89 |t| + min(2^-68.1 |t|,
// 2^-79.1 |y|)) relative. The bound is at least 2S, each constant rounded
// up to a few bits: 2^-70.2 (1 + 2^-57) < 1.75 2^-71, 2^-83.89 <
// 1.125 2^-84, 2^-67.1 < 1.875 2^-68 and 2^-78.1 < 1.875 2^-79. The other S
// covers what the rounding test adds: the bound's five roundings, the
// product head * bound and the sums of the error (2^-50 of the bound),
// and t and the result taken as their heads, neither renormalized (t's
// head within 2^-19.9 |t| of t, the result's within 2^-18.9 of it): 2^-17.9
// of the bound in all. The rounding of the test's own sums is added to the
// error where it is made (fastPower). A subnormal t (y ln x below 2^-1022)
// makes the product inexact by 2^-1074, which the constant covers.
inline double fastRelativeErrorBound(double t, double y) {
    const double tMagnitude = t < 0 ? -t : t;
    const double yMagnitude = y < 0 ? -y : y;
    const double nearOne = tMagnitude * 0x1.ep-68;
    const double elsewhere = yMagnitude * 0x1.ep-79;
    return 0x1.cp-71 + tMagnitude * 0x1.2p-84 + (nearOne < elsewhere ? nearOne : elsewhere);
}

// Results whose scale lies outside the normal doubles' range, or near its
// ends: overflow, the subnormal truncation and the boundary between them
// and the normal range. False when the error bound leaves it open.
inline bool roundAtTheEnds(const Scaled& result, double error, PowerOutcome& outcome) {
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

// ln(x^y) = y ln x, the exponent t of e^t, for |y| < 2^64, as doubleDoubleExp
// takes it: the product's head and the rest, |rest| < 2^-19.9 |t|, as they
// come when the rest is below 2^-30 (the exponent's reduction then starts
// from the head before the rest is known), else renormalized.
template <bool Fused>
QUORVET_FAST_PATH DoubleDouble logOfPower(double x, double y) {
    const DoubleDouble logarithm = doubleDoubleLog<Fused>(bitsOf(x));
    const DoubleDouble product = exactProduct<Fused>(y, logarithm.head);
    const double tail = mulAdd<Fused>(y, logarithm.tail, product.tail);
    if (tail < 0x1p-30 && tail > -0x1p-30) [[likely]] {
        return {product.head, tail};
    }
    return fastTwoSum(product.head, tail);
}

// The fast path: x^y for a positive normal x and a normal y when its
// rounding test decides, else false.
template <bool Fused>
QUORVET_FAST_PATH bool fastPower(double x, double y, PowerOutcome& outcome) {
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

    const DoubleDouble t = logOfPower<Fused>(x, y);
    // t's head is within 2^-30 of t: e^(709.79 - 2^-30) > 2^1024 and
    // e^(-745.2 + 2^-30) < 2^-1075.
    if (t.head > 709.79) {
        outcome = overflowed;
        return true;
    }
    if (t.head < -745.2) {
        outcome = {0.0, PowerFault::none};
        return true;
    }

    const Scaled result = doubleDoubleExp<Fused>(t);
    const double bound = fastRelativeErrorBound(t.head, y);
    if (result.scale >= -1021 && result.scale <= 1022) {
        // The pair as it comes, not renormalized: tail - error and tail +
        // error, below 2^-18 (doubleDoubleExp), each round by at most
        // 2^-72, which the error takes in. Rounding to nearest keeps order,
        // so low <= RN(v - error) and high >= RN(v + error), v = head + tail.
        const double error = result.value.head * bound + 0x1p-72;
        const double low = result.value.head + (result.value.tail - error);
        const double high = result.value.head + (result.value.tail + error);
        if (low != high) return false;
        outcome = {low * twoTo(result.scale), PowerFault::none};
        return true;
    }
    const DoubleDouble v = fastTwoSum(result.value.head, result.value.tail);
    return roundAtTheEnds({v, result.scale}, v.head * bound, outcome);
}

// The fast path's result before its rounding test, for the tests: t = y ln x
// and e^t, for a positive normal x and a normal y with |y| < 2^64 and
// -745.2 <= y ln x <= 709.79.
struct Approximation {
    DoubleDouble t;
    Scaled result;
};

template <bool Fused>
QUORVET_FAST_PATH Approximation approximation(double x, double y) {
    const DoubleDouble t = logOfPower<Fused>(x, y);
    const Scaled result = doubleDoubleExp<Fused>(t);
    return {t, {fastTwoSum(result.value.head, result.value.tail), result.scale}};
}

// Whether this processor runs the fused form: always where every processor
// of the build has the instruction, as asked of the processor where only
// some have it, never where the build has no form of it (power.cpp).
bool fusedForm();

// The fused form, built for the processors that have it; for the tests.
// Only where fusedForm() is true.
bool fusedFastPower(double x, double y, PowerOutcome& outcome);
Approximation fusedApproximation(double x, double y);

// ---- The accurate path: fixed point, 288 bits and more ---------------------------
//
// In the numbers of process/fixedPoint.h, with two limbs (64 bits) before
// the point; u = 2^-32F is the unit of the last fraction bit.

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
    const DoubleDouble guess = doubleDoubleLog<false>(bitsOf(reduced.m));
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
inline int magnitudeBits(Bits yBits) {
    const int bits = exponentField(yBits) - 1022;
    return bits > 0 ? bits : 0;
}

// x^y at F limbs of fraction, rounded by the rules of powerOrFault, when the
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

// Ziv's strategy: a first attempt at FirstLimbs limbs of fraction, and each
// attempt that cannot decide repeated with about twice the bits.
// exactPower has taken every x^y that is a rounding boundary, so the exact
// value lies some distance from every boundary, and an attempt with enough
// bits decides it. The attempts stop at 72 limbs (2304 bits), and that last
// one is taken as it comes, whatever its bound says.
//
// The assumption this rests on: no x^y that exactPower does not take lies
// within 2^(b - 2275), relative, of a rounding boundary, for |y| < 2^b
// (the 72-limb attempt's bound, 2^(b + 29) u with u = 2^-2304; at most
// 2^-2211). It is not proved: no published result bounds how near binary64
// powers come to a boundary (the searches for pow's hardest cases do not
// cover every pair x, y). The nearest known, the CORE-MATH project's list
// (tests/mpfr/data/powHardCases.txt), agree with a boundary to 153 bits
// after the rounding bit, about 2^-206; the first attempt, at 9 limbs,
// decides every pair of the list.
//
// The program starts at 9 limbs (288 bits); a first attempt of 2 or 4
// leaves many roundings open, which shows the retries at work.
template <int FirstLimbs>
PowerOutcome accuratePowerFrom(double x, double y) {
    static_assert(FirstLimbs == 2 || FirstLimbs == 4 || FirstLimbs == 9);
    PowerOutcome outcome{};
    if constexpr (FirstLimbs <= 2) {
        if (accurateAt<2>(x, y, outcome)) return outcome;
    }
    if constexpr (FirstLimbs <= 4) {
        if (accurateAt<4>(x, y, outcome)) return outcome;
    }
    if (accurateAt<9>(x, y, outcome)) return outcome;
    if (accurateAt<18>(x, y, outcome)) return outcome;
    if (accurateAt<36>(x, y, outcome)) return outcome;
    accurateAt<72>(x, y, outcome, true);
    return outcome;
}

// x^y when the exact value is a dyadic number of at most 54 significant
// bits (a double, a midpoint between two doubles, or a subnormal without
// remainder), rounded by the rules of powerOrFault; false otherwise. For a
// positive normal x and a normal y.
bool exactPower(double x, double y, PowerOutcome& outcome);

// x^y in fixed point, rounded by the rules of powerOrFault: accuratePowerFrom<9>.
// For a positive normal x and a normal y with |y| < 2^64 and
// |y ln x| <= 746, x^y not a dyadic number of 54 bits or fewer (those are
// exactPower's).
PowerOutcome accuratePower(double x, double y);

}  // namespace quorvet::powerPaths
