// The rare path of the calculation's arithmetic: a result that is an
// infinity or a NaN, classified by IEEE 754's rules for the operation that
// gave it.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/arithmetic.h"

#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {

void checkNonFiniteResult(ArithmeticOperation operation, double left, double right, double result) {
    // A NaN operand is carried on without a fault.
    if (std::isnan(left) || std::isnan(right)) return;
    if (std::isnan(result)) {
        raiseFailure(FailureCategory::math, failure::invalidOperation, {}, "floating-point error: invalid");
    }
    // The result is an infinity. With an infinite operand it is exact.
    if (!std::isfinite(left) || !std::isfinite(right)) return;
    // 0/0 gave a NaN above, so the dividend here is nonzero.
    if (operation == ArithmeticOperation::divide && right == 0.0) {
        raiseFailure(FailureCategory::math, failure::divideByZero, {}, "floating-point error: divide by zero");
    }
    raiseFailure(FailureCategory::math, failure::overflow, {}, "floating-point error: overflow");
}

}  // namespace quorvet
