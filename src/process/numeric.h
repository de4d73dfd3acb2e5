// The numeric environment of the calculation and its three standard
// functions. Invalid operation, division by zero and overflow end the run
// at the operation that causes them; underflow and inexact results pass.
#pragma once

namespace quorvet {

// Applies the numeric settings and arms the traps. Called once at start-up.
void initNumericEnvironment();

// x raised to the real power y; faults M6201 (negative base, fractional
// exponent), M6202 (zero base, negative exponent), M6203 (too large).
double power(double x, double y);

// Correctly rounded square root; M6201 for a negative argument.
double squareRoot(double x);

// Arc cosine in radians; M6201 for |x| > 1.
double arcCosine(double x);

}  // namespace quorvet
