#include "process/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "failureCapture.h"
#include "platform/stderr.h"
#include "process/arcCosine.h"
#include "process/arithmetic.h"
#include "process/failure.h"

namespace {

using namespace quorvet;

constexpr double subnormal = 0x1p-1074;    // the smallest
constexpr double oddHuge = 0x1p52 + 1.0;   // the largest odd double
constexpr double halfHuge = 0x1p52 - 0.5;  // the largest double with a fraction

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// Standard-function faults, caught in this process.
class NumericFault : public FailureCatchingTest {
protected:
    template <typename Call>
    static void expectFault(Call call, int number, const std::string& description) {
        const RaisedFailure raised = failureOf(call);
        EXPECT_EQ(raised.category, FailureCategory::math);
        EXPECT_EQ(raised.number, number);
        EXPECT_EQ(raised.description, description);
    }
};

struct PowerCase {
    double x;
    double y;
    double expected;  // compared bit for bit, so the sign of a zero counts
};

TEST(Power, FollowsItsCaseTable) {
    const PowerCase cases[] = {
        // Zero or subnormal exponent: 1, whatever the base.
        {5.0, 0.0, 1.0},
        {0.0, 0.0, 1.0},
        {-0.0, -0.0, 1.0},
        {-3.0, 0.0, 1.0},
        {subnormal, 0.0, 1.0},
        {DBL_MAX, -0.0, 1.0},
        {2.0, subnormal, 1.0},
        {-2.0, -subnormal, 1.0},
        {0.0, subnormal, 1.0},
        // Positive base.
        {2.0, 10.0, 1024.0},
        {4.0, 0.5, 2.0},
        {2.0, 0.5, 1.4142135623730951},
        {2.0, -1.0, 0.5},
        {10.0, 2.0, 100.0},
        {3.0, 2.0, 9.0},
        {1.0, 1e300, 1.0},
        {2.0, 1023.0, 0x1p1023},
        {2.0, -1022.0, DBL_MIN},
        {0.5, 1022.0, DBL_MIN},
        // Negative base, whole exponent: negated when the exponent is odd.
        {-2.0, 3.0, -8.0},
        {-2.0, 2.0, 4.0},
        {-2.0, -1.0, -0.5},
        {-2.0, -2.0, 0.25},
        {-1.0, oddHuge, -1.0},
        {-1.0, -oddHuge, -1.0},
        {-1.0, 0x1p53, 1.0},
        {-1.0, 1e300, 1.0},
        {-3.0, 5.0, -243.0},
        // Zero or subnormal base, positive exponent: zero, negative only
        // for a negative base and an odd exponent.
        {0.0, 2.0, 0.0},
        {-0.0, 3.0, -0.0},
        {-0.0, 2.0, 0.0},
        {-0.0, 0.5, 0.0},
        {-subnormal, 3.0, -0.0},
        {-subnormal, 2.0, 0.0},
        {subnormal, 0.5, 0.0},
        {-0.0, oddHuge, -0.0},
        {-0.0, 1e300, 0.0},
        // Below the normal range: subnormal or zero, truncated, no fault.
        {10.0, -320.0, 2024 * subnormal},
        {2.0, -1074.0, subnormal},
        {2.0, -1074.5, 0.0},
        {2.0, -1072.5, 2 * subnormal},
        {0.5, 1072.5, 2 * subnormal},
        {2.0, -1073.5, subnormal},
        {-2.0, -1073.0, -2 * subnormal},
        {-2.0, -1075.0, -0.0},
        {2.0, -1075.0, 0.0},
        {DBL_MIN, 2.0, 0.0},
        // Exponents far beyond any double's range.
        {2.0, -1e300, 0.0},
        {0.5, 1e300, 0.0},
        {-2.0, -1e300, 0.0},
        {-0.5, oddHuge, -0.0},
    };
    for (const PowerCase& c : cases) {
        EXPECT_EQ(bitsOf(power(c.x, c.y)), bitsOf(c.expected))
            << c.x << " ** " << c.y << " gave " << power(c.x, c.y) << ", expected " << c.expected;
    }
}

TEST(SquareRoot, FollowsItsCaseTable) {
    const double cases[][2] = {
        {4.0, 2.0},       {2.0, 1.4142135623730951}, {0.0, 0.0},
        {-0.0, -0.0},     {subnormal, 0x1p-537},     {DBL_MAX, 1.3407807929942596e154},
        {1e-300, 1e-150},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bitsOf(squareRoot(c[0])), bitsOf(c[1])) << "sqrt " << c[0];
    }
}

TEST(ArcCosine, FollowsItsCaseTable) {
    EXPECT_EQ(arcCosine(-1.0), 3.141592653589793);
    EXPECT_EQ(arcCosine(0.0), 1.5707963267948966);
    EXPECT_EQ(arcCosine(-0.0), 1.5707963267948966);
    EXPECT_EQ(arcCosine(subnormal), 1.5707963267948966);
    EXPECT_EQ(arcCosine(-subnormal), 1.5707963267948966);
    EXPECT_EQ(bitsOf(arcCosine(1.0)), bitsOf(0.0));
    for (double x = -0.999; x < 1.0; x += 0.0625) {
        EXPECT_EQ(bitsOf(arcCosine(x)), bitsOf(arcCosineOf(x).value)) << "acos " << x;
    }
}

TEST_F(NumericFault, PowerFaults) {
    struct Case {
        double x;
        double y;
        int number;
    };
    const Case cases[] = {
        {-2.0, 2.5, 6201},      {-2.0, 0.5, 6201},       {-8.0, 1.0 / 3.0, 6201},
        {-1.0, halfHuge, 6201}, {-DBL_MAX, -0.5, 6201},  {0.0, -1.0, 6202},
        {-0.0, -0.5, 6202},     {subnormal, -2.0, 6202}, {-subnormal, -3.0, 6202},
        {0.0, -1e300, 6202},    {10.0, 400.0, 6203},     {2.0, 1024.0, 6203},
        {-2.0, 1025.0, 6203},   {2.0, 1e300, 6203},      {-2.0, 1e300, 6203},
        {0.5, -1024.0, 6203},   {DBL_MAX, 2.0, 6203},    {DBL_MIN, -1.5, 6203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " ** " << c.y);
        const std::string description = c.number == 6201   ? "**: DOMAIN error"
                                        : c.number == 6202 ? "**: SING error"
                                                           : "**: OVERFLOW error";
        expectFault([&] { return power(c.x, c.y); }, c.number, description);
    }
}

TEST_F(NumericFault, SquareRootAndArcCosineFaults) {
    for (const double x : {-1.0, -subnormal, -DBL_MAX, -1e-300}) {
        SCOPED_TRACE(x);
        expectFault([&] { return squareRoot(x); }, 6201, "sqrt: DOMAIN error");
    }
    for (const double x : {1.0000000000000002, -1.0000000000000002, 2.0, -DBL_MAX}) {
        SCOPED_TRACE(x);
        expectFault([&] { return arcCosine(x); }, 6201, "acos: DOMAIN error");
    }
}

// A real process, ended by the fault.

std::string mathReport(const std::string& number, const std::string& description) {
    return "\r\nrun-time error M" + number + ": MATH\r\n- " + description + "\r\n";
}

volatile double zeroValue = 0.0;
volatile double oneValue = 1.0;
volatile double largestValue = DBL_MAX;
volatile double result = 0.0;

void divideZeroByZero() { result = divide(zeroValue, zeroValue); }
void divideOneByZero() { result = divide(oneValue, zeroValue); }
void overflowProduct() { result = multiply(largestValue, 2.0); }

struct EndingFault {
    const char* name;
    void (*fault)();
    std::string report;
};

TEST(NumericEnvironmentDeathTest, EveryFaultEndsTheProcessWithItsReport) {
    const EndingFault cases[] = {
        {"0/0", divideZeroByZero, mathReport("6101", "floating-point error: invalid")},
        {"1/0", divideOneByZero, mathReport("6103", "floating-point error: divide by zero")},
        {"DBL_MAX*2", overflowProduct, mathReport("6104", "floating-point error: overflow")},
        {"(-2)**2.5", [] { result = power(-2.0, 2.5 * oneValue); },
         mathReport("6201", "**: DOMAIN error")},
        {"0**-1", [] { result = power(zeroValue, -1.0); }, mathReport("6202", "**: SING error")},
        {"10**400", [] { result = power(10.0, 400.0 * oneValue); },
         mathReport("6203", "**: OVERFLOW error")},
        {"sqrt(-1)", [] { result = squareRoot(-oneValue); },
         mathReport("6201", "sqrt: DOMAIN error")},
        {"acos(2)", [] { result = arcCosine(2.0 * oneValue); },
         mathReport("6201", "acos: DOMAIN error")},
        // A fault in computing an argument is the arithmetic's own.
        {"sqrt(0/0)", [] { result = squareRoot(divide(zeroValue, zeroValue)); },
         mathReport("6101", "floating-point error: invalid")},
    };
    for (const EndingFault& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.fault(), testing::ExitedWithCode(1), stderrIs(c.report));
    }
}

// An end-of-run action that fails in its turn: its own failure is
// reported and the run ends as it was ending.
void closingAction() {
    platform::writeStandardError("closed", 6);
    raiseFailure(FailureCategory::close, 6421, "quorvet.txt", "write refused");
}

TEST(NumericEnvironmentDeathTest, FaultRunsTheEndOfRunActions) {
    EXPECT_EXIT(
        {
            registerRunEndAction(closingAction);
            divideOneByZero();
        },
        testing::ExitedWithCode(1),
        stderrIs(mathReport("6103", "floating-point error: divide by zero") + "closed" +
                 "\r\nrun-time error F6421: CLOSE(quorvet.txt)\r\n- write refused\r\n"));
}

}  // namespace
