/*
 * Checks the numeric functions in two ways: by the exact bits they return and by the faults they
 * raise. Inside the test process the fixture's hook turns a fault into a caught exception, so
 * number and description can be compared cheaply for many arguments. The death tests leave the
 * normal rule in place and let a fault end a child process, which shows the full report, the exit
 * status and the end-of-run action.
 */
#include "process/numeric.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "doubleBits.h"
#include "failureCapture.h"
#include "failureTable.h"
#include "platform/stderr.h"
#include "process/arcCosine.h"
#include "process/arithmetic.h"
#include "process/failure.h"

namespace {

using namespace quorvet;

constexpr double subnormal = 0x1p-1074;    // the smallest


// Standard-function faults, caught in this process.
class NumericFault : public FailureCatchingTest {
protected:
    // If the call returns normally, failureOf yields a general failure numbered 0, so the
    // comparisons below fail as well.
    template <typename Call>
    static void expectFault(Call call, int number, const std::string& description) {
        const RaisedFailure raised = failureOf(call);
        EXPECT_EQ(raised.category, FailureCategory::math);
        EXPECT_EQ(raised.number, number);
        EXPECT_EQ(raised.description, description);
    }
};

// Bits are compared because == takes -0.0 and 0.0 as equal, and the root of -0.0 must keep its
// sign. The smallest subnormal, 2^-1074, has the exact root 2^-537.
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
    // The steps run from -0.999 to 0.9385 and show that arcCosine passes on the value of
    // arcCosineOrFault unchanged.
    for (double x = -0.999; x < 1.0; x += 0.0625) {
        EXPECT_EQ(bitsOf(arcCosine(x)), bitsOf(arcCosineOrFault(x).value)) << "acos " << x;
    }
}

TEST_F(NumericFault, PowerFaults) {
    struct Case {
        double x;
        double y;
        int number;
    };
    // Each kind of fault with its number and text; powerOrFault's tests decide
    // which arguments fault.
    const Case cases[] = {
        {-2.0, 2.5, 6201}, {-0.0, -0.5, 6202}, {-subnormal, -3.0, 6202}, {10.0, 400.0, 6203}, {DBL_MIN, -1.5, 6203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " ** " << c.y);
        const std::string failure = "M" + std::to_string(c.number);
        expectFault([&] { return power(c.x, c.y); }, c.number, userWords::describedAs(failure, "power"));
    }
}

TEST_F(NumericFault, SquareRootAndArcCosineFaults) {
    // Even the negative number closest to zero faults, whereas -0.0 is accepted in the case table
    // above.
    for (const double x : {-1.0, -subnormal, -DBL_MAX, -1e-300}) {
        SCOPED_TRACE(x);
        expectFault([&] { return squareRoot(x); }, 6201, userWords::describedAs("M6201", "sqrt"));
    }
    // The first two are the nearest doubles outside [-1, 1], one step of 2^-52 beyond the limit.
    for (const double x : {1.0000000000000002, -1.0000000000000002, 2.0, -DBL_MAX}) {
        SCOPED_TRACE(x);
        expectFault([&] { return arcCosine(x); }, 6201, userWords::describedAs("M6201", "acos"));
    }
}

// A real process, ended by the fault.

std::string mathReport(const std::string& number, const std::string& cause = {}) {
    return userWords::reportOf("M" + number, "MATH", {}, cause);
}

// Reading volatile operands keeps the compiler from working out the faulting operation in advance,
// and storing into a volatile result keeps it from dropping the call.
volatile double zeroValue = 0.0;
volatile double oneValue = 1.0;
volatile double largestValue = DBL_MAX;
volatile double result = 0.0;

void divideZeroByZero() { result = divide(zeroValue, zeroValue); }
void divideOneByZero() { result = divide(oneValue, zeroValue); }
void overflowProduct() { result = multiply(largestValue, 2.0); }

struct EndingFault {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing; they use
    // only the globals above.
    void (*fault)();
    std::string report;
};

TEST(NumericEnvironmentDeathTest, EveryFaultEndsTheProcessWithItsReport) {
    // Factors of oneValue leave an argument's value as it is but make it known only at run time.
    const EndingFault cases[] = {
        {"0/0", divideZeroByZero, mathReport("6101")},
        {"1/0", divideOneByZero, mathReport("6103")},
        {"DBL_MAX*2", overflowProduct, mathReport("6104")},
        {"(-2)**2.5", [] { result = power(-2.0, 2.5 * oneValue); },
         mathReport("6201", "power")},
        {"0**-1", [] { result = power(zeroValue, -1.0); }, mathReport("6202")},
        {"10**400", [] { result = power(10.0, 400.0 * oneValue); },
         mathReport("6203")},
        {"sqrt(-1)", [] { result = squareRoot(-oneValue); },
         mathReport("6201", "sqrt")},
        {"acos(2)", [] { result = arcCosine(2.0 * oneValue); },
         mathReport("6201", "acos")},
        // A fault in computing an argument is the arithmetic's own.
        {"sqrt(0/0)", [] { result = squareRoot(divide(zeroValue, zeroValue)); },
         mathReport("6101")},
    };
    for (const EndingFault& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.fault(), testing::ExitedWithCode(1), stderrIs(c.report));
    }
}

// An end-of-run action that fails in its turn: its own failure is
// reported and the run ends as it was ending.
void closingAction() {
    // The 6 is the length of "closed" and must change with the text.
    platform::writeStandardError("closed", 6);
    raiseFailure(FailureCategory::close, 6421, "quorvet.txt", "write refused");
}

// The expected bytes fix the order: the report of the division, then the action's own output, then
// the report of the action's failure.
TEST(NumericEnvironmentDeathTest, FaultRunsTheEndOfRunActions) {
    EXPECT_EXIT(
        {
            registerRunEndAction(closingAction);
            divideOneByZero();
        },
        testing::ExitedWithCode(1),
        stderrIs(mathReport("6103") + "closed" +
                 "\r\nrun-time error F6421: CLOSE(quorvet.txt)\r\n- write refused\r\n"));
}

}  // namespace
