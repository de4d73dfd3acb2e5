// The ways of power.cpp, open to the tests so that each can be checked on
// its own: the fast path's error against its bound, and the two slower
// ways on every argument, not only on the few that the fast path hands on.
#pragma once

#include "process/power.h"

namespace quorvet::powerPaths {

// The fast path's x^y before its rounding test: (head + tail) * 2^scale,
// with a relative error below `bound`. For a positive normal x and a
// normal y with |y| < 2^64 and -745.2 <= y ln x <= 709.79.
struct FastApproximation {
    double head;
    double tail;
    int scale;
    double bound;
};
FastApproximation fastApproximation(double x, double y);

// Whether the fast path decides x^y, for a positive normal x and a normal
// y; otherwise powerOf hands it to the two slower ways.
bool fastPathDecides(double x, double y);

// x^y when the exact value is a dyadic number of at most 54 significant
// bits (a double, a midpoint between two doubles, or a subnormal without
// remainder), rounded by the rules of powerOf; false otherwise. For a
// positive normal x and a normal y.
bool exactPower(double x, double y, PowerOutcome& outcome);

// x^y in fixed point, rounded by the rules of powerOf: a first attempt at
// 288 bits of fraction, or at `firstFractionBits` (64 or 128, to see the
// retries), each repeated with about twice the bits while its error bound
// leaves the rounding open. For a positive normal x and a normal y with
// |y| < 2^64 and |y ln x| <= 746, x^y not a dyadic number of 54 bits or
// fewer (those are exactPower's).
PowerOutcome accuratePower(double x, double y);
PowerOutcome accuratePower(double x, double y, int firstFractionBits);

}  // namespace quorvet::powerPaths
