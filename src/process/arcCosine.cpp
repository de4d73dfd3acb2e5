// The arc cosine from basic double operations and the correctly rounded
// square root. The argument is reduced to an arc sine of a number s in
// [0, 1/2]:
//     |x| < 1/2:   acos x = pi/2 - asin x
//     x <= -1/2:   acos x = pi - 2 asin s,   s = sqrt((1 + x) / 2)
//     x >= 1/2:    acos x = 2 asin s,        s = sqrt((1 - x) / 2)
// (1 + x and 1 - x are exact there, and so is halving them). On [0, 1/2],
// asin s = s + s r(s^2), with r(z) = z P(z) / Q(z) the rational
// approximation of degree (6, 4) of the classic fdlibm arc sine, whose own
// error is below 2^-58.75 s^3 (2^-58 of the correction s r).
//
// Why the result is within one unit in the last place (ulp). The computed
// r carries a relative error below 4.5 u, u = 2^-53 (its Horner sums are
// dominated by their first coefficients; 4.1 u measured on [0, 1/4]), and
// the correction s r is at most asin(1/2) - 1/2 < 0.024. So:
// - |x| < 1/2: the result lies in (1, 2.1), ulp 2^-52 or more. The
//   correction is off by 0.05 ulp, its rounded sums with pi/2's low part
//   and with x (below 0.53) by 0.25 ulp more. With the last rounding:
//   under 0.81 ulp.
// - x <= -1/2: the result lies in (2.09, 3.15), ulp 2^-51. The rounded
//   square root is off by at most 2^-55, which the slope of 2 asin (at most
//   2.31) makes 0.15 ulp; the doubled correction adds 0.06 ulp, and
//   rounding s plus the correction, doubled, at most 0.25 ulp. With the
//   last rounding: under 0.96 ulp (0.85 is the worst the MPFR check meets).
// - x >= 1/2: the result 2 asin s can be tiny, so the square root is kept
//   in two pieces: hi, s with its low 32 bits cleared, so that hi^2 and
//   z - hi^2 are exact, and lo = (z - hi^2) / (s + hi), which gives
//   sqrt z - hi to within 2^-50 of lo, itself below 2^-20 of s. The
//   correction, below 0.048 s, is off by 5.5 u of itself, and its sum with
//   lo by 0.025 ulp of the result: under 0.3 ulp, and under 0.8 ulp with
//   the last rounding.
// At -1, 0 and 1 the result is exact: pi + 2 (pi/2's low part) rounds to
// the double nearest pi; a |x| below 2^-57 (zero and subnormals among
// them) gives pi/2's two parts summed, the double nearest pi/2; 1 gives +0.
// No operation here can overflow, divide by zero or be invalid: Q lies in
// [0.5, 1] on [0, 1/4], and s + hi > 0 when x < 1.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/arcCosine.h"

#include "process/ieeeDouble.h"
#include "process/numeric.h"

namespace quorvet {

namespace {

constexpr double pi = 0x1.921fb54442d18p+1;        // the double nearest pi
constexpr double halfPiHigh = 0x1.921fb54442d18p+0;  // the double nearest pi/2
constexpr double halfPiLow = 0x1.1a62633145c07p-54;  // pi/2 - halfPiHigh, rounded

// r(z) = z P(z) / Q(z), asin s = s + s r(s^2) for 0 <= s <= 1/2.
double correction(double z) {
    const double p = z * (0x1.5555555555555p-3 +
                          z * (-0x1.4d61203eb6f7dp-2 +
                               z * (0x1.9c1550e884455p-3 +
                                    z * (-0x1.48228b5688f3bp-5 +
                                         z * (0x1.9efe07501b288p-11 + z * 0x1.23de10dfdf709p-15)))));
    const double q = 1.0 + z * (-0x1.33a271c8a2d4bp+1 +
                                z * (0x1.02ae59c598ac8p+1 +
                                     z * (-0x1.6066c1b8d0159p-1 + z * 0x1.3b8c5b12e9282p-4)));
    return p / q;
}

}  // namespace

ArcCosineOutcome arcCosineOrFault(double x) {
    const ieee::Bits bits = ieee::bitsOf(x);
    const ieee::Bits magnitude = bits & ~ieee::signBit;
    if (magnitude >= ieee::bitsOf(1.0)) {
        // 1, -1, or outside the domain (infinities and NaNs among them).
        if (magnitude != ieee::bitsOf(1.0)) return {0.0, true};
        return {ieee::isNegative(bits) ? pi + 2.0 * halfPiLow : 0.0, false};
    }
    if (magnitude < ieee::bitsOf(0.5)) {
        if (magnitude < ieee::bitsOf(0x1p-57)) return {halfPiHigh + halfPiLow, false};
        return {halfPiHigh - (x - (halfPiLow - x * correction(x * x))), false};
    }
    if (ieee::isNegative(bits)) {
        const double z = (1.0 + x) * 0.5;
        const double s = squareRoot(z);
        return {pi - 2.0 * (s + (s * correction(z) - halfPiLow)), false};
    }
    const double z = (1.0 - x) * 0.5;
    const double s = squareRoot(z);
    const double hi = ieee::fromBits(ieee::bitsOf(s) & ~ieee::Bits{0xFFFFFFFF});
    const double lo = (z - hi * hi) / (s + hi);
    return {2.0 * (hi + (s * correction(z) + lo)), false};
}

}  // namespace quorvet
