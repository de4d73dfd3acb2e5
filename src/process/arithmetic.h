// The calculation's arithmetic. Every addition, subtraction, multiplication
// and division of the calculation goes through these four operations: each
// is one IEEE 754 double operation, rounded to nearest, and it is checked by
// its operands and its result as IEEE 754 classifies it. An invalid operation
// (0/0, an infinity minus itself, zero times an infinity) ends the run with
// M6101, a finite nonzero number divided by zero with M6103, a finite
// result too large for a double with M6104; underflow and inexact results
// pass silently. No floating-point environment takes part.
//
// The fault reported is that of the first faulting operation, so each step
// of a formula is its own statement, in the order the formula is written:
// never two of these operations as the arguments of one call, whose order
// the language leaves open.
#pragma once

#include <cmath>

#include "process/doubleRounding.h"

namespace quorvet {

enum class ArithmeticOperation : unsigned char { add, subtract, multiply, divide };

// Called only for a result that is not finite. Ends the run when the
// operation faulted; returns when the result was exact (an infinite
// operand) or carried a NaN operand on, as IEEE 754 arithmetic does
// without a fault.
void checkNonFiniteResult(ArithmeticOperation operation, double left, double right, double result);

// A finite result never faults, so the common path is one comparison.
inline double checkedResult(ArithmeticOperation operation, double left, double right, double result) {
    if (!std::isfinite(result)) [[unlikely]] {
        checkNonFiniteResult(operation, left, right, result);
    }
    return result;
}

inline double add(double left, double right) {
    return checkedResult(ArithmeticOperation::add, left, right, left + right);
}

inline double subtract(double left, double right) {
    return checkedResult(ArithmeticOperation::subtract, left, right, left - right);
}

inline double multiply(double left, double right) {
    return checkedResult(ArithmeticOperation::multiply, left, right, left * right);
}

inline double divide(double left, double right) {
    return checkedResult(ArithmeticOperation::divide, left, right, left / right);
}

}  // namespace quorvet
