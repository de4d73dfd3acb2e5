// The arc cosine of a double, correctly rounded to nearest (ties to even),
// computed with integer arithmetic only: the same bits on every processor
// and compiler. It raises nothing and leaves the floating-point settings
// alone; the caller decides what a domain error means.
#pragma once

namespace quorvet {

struct ArcCosineOutcome {
    double value;      // meaningful when domainError is false
    bool domainError;  // |x| > 1, an infinity or a NaN
};

// A zero or subnormal x counts as zero and gives the double nearest pi/2.
ArcCosineOutcome arcCosineOf(double x);

}  // namespace quorvet
