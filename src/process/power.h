// x raised to the power y, correctly rounded, from IEEE double operations
// and integer arithmetic only: the same bits on every processor and
// compiler, no floating-point environment read or changed, nothing raised.
#pragma once

namespace quorvet {

enum class PowerFault : unsigned char { none, domain, singularity, overflow };

struct PowerOutcome {
    double value;  // 0 when there is a fault
    PowerFault fault;
};

// x raised to y by the case table:
// - y zero or subnormal: 1, whatever x.
// - x zero or subnormal (either sign): for y > 0 zero, negative only when x
//   is negative and y an odd whole number; for y < 0 a singularity.
// - x negative and normal: a domain fault unless y is a whole number; then
//   |x|^y, negated when y is odd.
// - x positive and normal: the exact x^y rounded to nearest, ties to even.
//   An overflow when that rounding (with an unbounded exponent) reaches
//   2^1024. When it is below 2^-1022 the exact value is instead truncated
//   toward zero to a multiple of 2^-1074: a subnormal or zero, no fault.
// Infinities and NaNs never reach it from the program. For them: a NaN y
// or a NaN x (with a normal y) is a domain fault; an infinite y counts as
// an even whole number beyond every range (|x| > 1 overflows, |x| < 1
// gives 0, |x| = 1 gives 1); an infinite x counts as a base beyond every
// range (an overflow for y > 0, 0 for y < 0, with the sign of odd powers).
PowerOutcome powerOrFault(double x, double y);

}  // namespace quorvet
