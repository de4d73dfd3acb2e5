// The arc cosine of a double, from basic double operations and the
// correctly rounded square root only: the same bits on every processor and
// compiler. Exact at -1 (the double nearest pi), 0 (the double nearest
// pi/2) and 1 (+0); within one unit in the last place elsewhere.
#pragma once

namespace quorvet {

struct ArcCosineOutcome {
    double value;      // meaningful when domainError is false
    bool domainError;  // |x| > 1, an infinity or a NaN
};

// Returns the fault instead of raising it (arcCosine in process/numeric.h
// raises it). A zero or subnormal x gives the double nearest pi/2.
ArcCosineOutcome arcCosineOrFault(double x);

}  // namespace quorvet
