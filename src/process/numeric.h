// The three standard functions of the calculation. Their faults end the
// run as the arithmetic's do (process/arithmetic.h).
#pragma once

#include "process/doubleRounding.h"

namespace quorvet {

// x raised to the real power y; faults M6201 (negative base, fractional
// exponent), M6202 (zero base, negative exponent), M6203 (too large).
double power(double x, double y);

// Correctly rounded square root; M6201 for a negative argument.
double squareRoot(double x);

// Arc cosine in radians; M6201 for |x| > 1.
double arcCosine(double x);

}  // namespace quorvet
