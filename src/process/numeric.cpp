// The three standard functions, with the faults that end the run. The work
// is done in double and integer arithmetic, the same on every processor:
// the power in process/power.cpp, the arc cosine in process/arcCosine.cpp
// (from basic double operations and this square root), and the square root
// is the processor's own, which IEEE 754 rounds correctly.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/numeric.h"

#include <cmath>

#include "process/arcCosine.h"
#include "process/failure.h"
#include "process/failureNumbers.h"
#include "process/ieeeDouble.h"
#include "process/power.h"

namespace quorvet {

double power(double x, double y) {
    const PowerOutcome outcome = powerOrFault(x, y);
    switch (outcome.fault) {
        case PowerFault::none: break;
        case PowerFault::domain:
            raiseFailure(FailureCategory::math, failure::domainError, {}, "**: DOMAIN error");
        case PowerFault::singularity:
            raiseFailure(FailureCategory::math, failure::singularity, {}, "**: SING error");
        case PowerFault::overflow:
            raiseFailure(FailureCategory::math, failure::powerOverflow, {}, "**: OVERFLOW error");
    }
    return outcome.value;
}

double squareRoot(double x) {
    // +0 and -0 are their own roots; any other argument with the sign bit
    // set, a negative subnormal included, is outside the domain.
    const ieee::Bits bits = ieee::bitsOf(x);
    if (ieee::isZero(bits)) return x;
    if (ieee::isNegative(bits)) {
        raiseFailure(FailureCategory::math, failure::domainError, {}, "sqrt: DOMAIN error");
    }
    return std::sqrt(x);
}

double arcCosine(double x) {
    const ArcCosineOutcome outcome = arcCosineOrFault(x);
    if (outcome.domainError) {
        raiseFailure(FailureCategory::math, failure::domainError, {}, "acos: DOMAIN error");
    }
    return outcome.value;
}

}  // namespace quorvet
