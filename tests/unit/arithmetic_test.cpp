// The calculation's checked operations: each fault class, and the edges
// next to them that must pass without a fault.
#include "process/arithmetic.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "failureCapture.h"
#include "failureTable.h"
#include "process/failure.h"

namespace {

using namespace quorvet;

constexpr double subnormal = 0x1p-1074;  // the smallest
constexpr double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();
// Half a unit in the last place of DBL_MAX: DBL_MAX plus this is a tie,
// which rounds to the even neighbour, 2^1024, an overflow.
constexpr double halfUnitOfLargest = 0x1p970;

enum class Op : unsigned char { add, subtract, multiply, divide };

const char* nameOf(Op op) {
    switch (op) {
        case Op::add: return "+";
        case Op::subtract: return "-";
        case Op::multiply: return "*";
        case Op::divide: return "/";
    }
    return "?";
}

double apply(Op op, double left, double right) {
    switch (op) {
        case Op::add: return add(left, right);
        case Op::subtract: return subtract(left, right);
        case Op::multiply: return multiply(left, right);
        case Op::divide: return divide(left, right);
    }
    return 0.0;
}

class Arithmetic : public FailureCatchingTest {};

struct FaultCase {
    Op op;
    double left;
    double right;
    int number;
};

TEST_F(Arithmetic, FaultsEndTheRunWithTheirNumber) {
    const FaultCase cases[] = {
        // Invalid: a NaN from operands that are not NaNs.
        {Op::divide, 0.0, 0.0, 6101},
        {Op::divide, -0.0, 0.0, 6101},
        {Op::divide, 0.0, -0.0, 6101},
        {Op::subtract, infinity, infinity, 6101},
        {Op::add, infinity, -infinity, 6101},
        {Op::multiply, 0.0, infinity, 6101},
        {Op::multiply, -infinity, -0.0, 6101},
        {Op::divide, infinity, -infinity, 6101},
        // Division of a finite nonzero number by zero.
        {Op::divide, 1.0, 0.0, 6103},
        {Op::divide, -1.0, 0.0, 6103},
        {Op::divide, 1.0, -0.0, 6103},
        {Op::divide, subnormal, 0.0, 6103},
        {Op::divide, -DBL_MAX, -0.0, 6103},
        // Finite operands, a result beyond the largest double.
        {Op::add, DBL_MAX, DBL_MAX, 6104},
        {Op::add, -DBL_MAX, -DBL_MAX, 6104},
        {Op::add, DBL_MAX, halfUnitOfLargest, 6104},
        {Op::subtract, DBL_MAX, -DBL_MAX, 6104},
        {Op::subtract, -DBL_MAX, halfUnitOfLargest, 6104},
        {Op::multiply, DBL_MAX, 2.0, 6104},
        {Op::multiply, -DBL_MAX, 1.0000000000000002, 6104},
        {Op::multiply, 1e200, -1e200, 6104},
        {Op::divide, DBL_MAX, 0.5, 6104},
        {Op::divide, 1e300, -1e-300, 6104},
        {Op::divide, 1.0, subnormal, 6104},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << nameOf(c.op) << " " << c.right);
        const RaisedFailure raised = failureOf([&] { return apply(c.op, c.left, c.right); });
        EXPECT_EQ(raised.category, FailureCategory::math);
        EXPECT_TRUE(raised.fileName.empty());
        EXPECT_EQ(raised.number, c.number);
        EXPECT_EQ(raised.description, userWords::describedAs("M" + std::to_string(c.number)));
    }
}

struct ResultCase {
    Op op;
    double left;
    double right;
    double expected;  // compared bit for bit, so the sign of a zero counts
};

TEST_F(Arithmetic, EdgesThatPassWithTheirIeeeResult) {
    const ResultCase cases[] = {
        // The largest finite results, just short of overflow.
        {Op::multiply, DBL_MAX, 1.0, DBL_MAX},
        {Op::add, DBL_MAX, 0x1p969, DBL_MAX},
        {Op::add, DBL_MAX, halfUnitOfLargest - 0x1p917, DBL_MAX},
        {Op::subtract, -DBL_MAX, 0x1p969, -DBL_MAX},
        {Op::multiply, 0x1p1023, 1.9999999999999998, DBL_MAX},
        {Op::divide, DBL_MAX, 1.0, DBL_MAX},
        {Op::divide, 0x1p1022, 0.5, 0x1p1023},
        {Op::subtract, DBL_MAX, DBL_MAX, 0.0},
        // Underflow to a subnormal.
        {Op::multiply, DBL_MIN, 0.25, 0x1p-1024},
        {Op::divide, DBL_MIN, 4.0, 0x1p-1024},
        {Op::multiply, subnormal, 3.0, 3 * subnormal},
        {Op::subtract, 0x1.8p-1022, DBL_MIN, 0x1p-1023},
        {Op::add, subnormal, subnormal, 2 * subnormal},
        {Op::divide, 1.0, DBL_MAX, 0x0.4p-1022},
        // Underflow to zero, with the sign of the exact result.
        {Op::multiply, DBL_MIN, DBL_MIN, 0.0},
        {Op::multiply, subnormal, 0.5, 0.0},
        {Op::multiply, -subnormal, 0.5, -0.0},
        {Op::divide, subnormal, 3.0, 0.0},
        {Op::divide, 1e-300, -1e300, -0.0},
        // Negative zero.
        {Op::add, -0.0, -0.0, -0.0},
        {Op::add, -0.0, 0.0, 0.0},
        {Op::subtract, 0.0, 0.0, 0.0},
        {Op::subtract, -0.0, 0.0, -0.0},
        {Op::subtract, 1.0, 1.0, 0.0},
        {Op::multiply, -0.0, 5.0, -0.0},
        {Op::multiply, -0.0, -0.0, 0.0},
        {Op::divide, 0.0, -5.0, -0.0},
        {Op::divide, -0.0, DBL_MAX, -0.0},
        // Inexact, rounded to nearest.
        {Op::divide, 1.0, 3.0, 0.3333333333333333},
        {Op::add, 0.1, 0.2, 0.30000000000000004},
        {Op::add, 1.0, 0x1p-53, 1.0},
        {Op::add, 1.0, 0x1.0000000000001p-53, 1.0000000000000002},
        // An infinite operand gives an exact infinity, no fault.
        {Op::add, infinity, 1.0, infinity},
        {Op::subtract, -infinity, DBL_MAX, -infinity},
        {Op::multiply, infinity, -2.0, -infinity},
        {Op::multiply, -2.0, infinity, -infinity},
        {Op::divide, infinity, 0.0, infinity},
        {Op::divide, 1.0, infinity, 0.0},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << nameOf(c.op) << " " << c.right);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(apply(c.op, c.left, c.right)),
                  std::bit_cast<std::uint64_t>(c.expected))
            << apply(c.op, c.left, c.right) << ", expected " << c.expected;
    }
}

TEST_F(Arithmetic, NaNOperandIsCarriedOnWithoutAFault) {
    for (const Op op : {Op::add, Op::subtract, Op::multiply, Op::divide}) {
        SCOPED_TRACE(nameOf(op));
        EXPECT_TRUE(std::isnan(apply(op, notANumber, 1.0)));
        EXPECT_TRUE(std::isnan(apply(op, 0.0, notANumber)));
    }
}

}  // namespace

// Each product rounded before its sum, as the calculation writes it:
// (1 + 2^-30)(1 - 2^-30) - 1 is -2^-60 exactly, but the product rounds to 1
// first, so the result is 0; a fused multiply-add would give -2^-60. This
// file is compiled with contraction asked for (tests/CMakeLists.txt), and
// these functions for a processor with FMA where there is a choice, so
// that only the pragmas of process/doubleRounding.h keep the two roundings.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QUORVET_FMA_CHOICE 1
#define QUORVET_WITH_FMA __attribute__((target("fma")))
#else
#define QUORVET_WITH_FMA
#endif

namespace {

QUORVET_WITH_FMA double productThenSum(double a, double b, double c) {
    const double product = quorvet::multiply(a, b);
    return quorvet::add(product, c);
}

QUORVET_WITH_FMA double productAndSumInOneExpression(double a, double b, double c) { return a * b + c; }

TEST(Contraction, EachProductIsRoundedBeforeItsSum) {
#ifdef QUORVET_FMA_CHOICE
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no fused multiply-add";
#endif
    volatile double a = 1 + 0x1p-30;
    volatile double b = 1 - 0x1p-30;
    volatile double c = -1.0;
    EXPECT_EQ(productThenSum(a, b, c), 0.0);
    EXPECT_EQ(productAndSumInOneExpression(a, b, c), 0.0);
}

}  // namespace
