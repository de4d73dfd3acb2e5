// The two numerical methods, checked against figures known for these
// nozzles, through the values they hand over.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "failureCapture.h"
#include "process/numeric.h"

namespace quorvet {
namespace {

// Everything the methods hand over, in order.
struct Captured {
    std::vector<SolverSummary> summaries;
    std::vector<IterationRow> rows;
    ResultSink sink{[](void* context, const SolverSummary& summary) {
                        static_cast<Captured*>(context)->summaries.push_back(summary);
                    },
                    [](void* context, const IterationRow& row) { static_cast<Captured*>(context)->rows.push_back(row); },
                    this};
    Captured() = default;
    Captured(const Captured&) = delete;
};

struct SolverCase {
    double gamma, areaRatio;
    int startBranch;
    double mach;      // the exit Mach number, to the digits given
    double halfUnit;  // half a unit in the last of those digits
    int steps;        // the step count, where it is known (else 0)
};

void PrintTo(const SolverCase& c, std::ostream* out) {
    *out << "gamma " << c.gamma << ", area ratio " << c.areaRatio << ", branch " << c.startBranch;
}

class ExitMach : public ::testing::TestWithParam<SolverCase> {};

TEST_P(ExitMach, ConvergesToTheKnownMachNumber) {
    const SolverCase& c = GetParam();
    Captured report;
    double mach = 0;
    solveExitMach(c.gamma, c.areaRatio, c.startBranch, mach, 3, report.sink);
    EXPECT_NEAR(mach, c.mach, c.halfUnit);
    ASSERT_EQ(report.summaries.size(), 1u);
    const SolverSummary& summary = report.summaries[0];
    EXPECT_EQ(summary.pointNumber, 3);
    if (c.steps != 0) {
        EXPECT_EQ(summary.stepCount, c.steps);
    }
    EXPECT_LT(std::fabs(summary.lastStep), 1.0E-14);
    EXPECT_TRUE(report.rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Nozzles, ExitMach,
                         ::testing::Values(SolverCase{1.4, 10, 1, 3.922552, 5e-7, 16},
                                           // On the way a step drives M below zero: without
                                           // the floor of 0.01 the next power would fail.
                                           SolverCase{1.4, 10, 0, 0.0579872, 5e-8, 0},
                                           SolverCase{1.2, 10, 1, 3.278341, 5e-7, 24}),
                         [](const ::testing::TestParamInfo<SolverCase>& param) {
                             const SolverCase& c = param.param;
                             return std::string(c.gamma == 1.4 ? "Gamma14" : "Gamma12") +
                                    (c.startBranch == 1 ? "Supersonic" : "Subsonic");
                         });

TEST(ExitMach, SonicThroatFromEitherSide) {
    for (int branch : {0, 1}) {
        Captured report;
        double mach = 0;
        solveExitMach(1.4, 1.0, branch, mach, 1, report.sink);
        EXPECT_NEAR(mach, 1.0, 1e-6) << "branch " << branch;
    }
}

TEST(ExitMach, OtherBranchStartsFromTheGivenValue) {
    Captured fromGiven, fromSupersonic;
    double given = 1.2, supersonic = 0;
    solveExitMach(1.4, 10, 7, given, 1, fromGiven.sink);
    solveExitMach(1.4, 10, 1, supersonic, 1, fromSupersonic.sink);
    ASSERT_EQ(fromGiven.summaries.size(), 1u);
    ASSERT_EQ(fromSupersonic.summaries.size(), 1u);
    EXPECT_EQ(given, supersonic);
    EXPECT_EQ(fromGiven.summaries[0].stepCount, fromSupersonic.summaries[0].stepCount);
    EXPECT_EQ(fromGiven.summaries[0].lastStep, fromSupersonic.summaries[0].lastStep);

    Captured fromFive;
    double five = 5.0;
    solveExitMach(1.4, 10, -1, five, 1, fromFive.sink);
    ASSERT_EQ(fromFive.summaries.size(), 1u);
    EXPECT_NEAR(five, supersonic, 1e-12);
    // Another path: another step count.
    EXPECT_NE(fromFive.summaries[0].stepCount, fromSupersonic.summaries[0].stepCount);
}

TEST(ExitMach, NegativeMachNumberIsReplacedByTheFloor) {
    // From the subsonic start of 0.4 the first step lands far below zero.
    // The solver must then go on exactly as a run started from 0.01 does,
    // one step later: same Mach number, same last step, one more step.
    Captured fromSubsonic, fromFloor;
    double subsonic = 0, floor = 0.01;
    solveExitMach(1.4, 10, 0, subsonic, 1, fromSubsonic.sink);
    solveExitMach(1.4, 10, 7, floor, 1, fromFloor.sink);
    ASSERT_EQ(fromSubsonic.summaries.size(), 1u);
    ASSERT_EQ(fromFloor.summaries.size(), 1u);
    EXPECT_EQ(subsonic, floor);
    EXPECT_EQ(fromSubsonic.summaries[0].stepCount, fromFloor.summaries[0].stepCount + 1);
    EXPECT_LT(fromSubsonic.summaries[0].stepCount, 501);
    EXPECT_EQ(fromSubsonic.summaries[0].lastStep, fromFloor.summaries[0].lastStep);
}

TEST(ExitMach, NonConvergenceCountsOnePastTheLimit) {
    // No Mach number gives an area ratio below one: the steps never settle.
    Captured report;
    double mach = 0;
    solveExitMach(1.4, 0.5, 1, mach, 1, report.sink);
    ASSERT_EQ(report.summaries.size(), 1u);
    EXPECT_EQ(report.summaries[0].stepCount, 501);
    // The summary shows the last step computed, far from settled.
    EXPECT_GE(std::fabs(report.summaries[0].lastStep), 1.0E-14);
}

}  // namespace
}  // namespace quorvet

namespace quorvet {
namespace {

ParameterSet exampleNozzle() {
    ParameterSet p;
    p.thrust = 1000;
    p.ambientPressure = 1.0E5;
    p.areaRatio = 10;
    p.heatCapacityRatio = 1.2;
    p.throatDiameter = 0.02;
    p.maxIterations = 50;
    p.pressureTolerance = 1.0E-3;
    return p;
}

TEST(ChamberPressure, ExampleNozzleSettlesAtRowTwenty) {
    ParameterSet p = exampleNozzle();
    Captured solver;
    double mach = 0;
    solveExitMach(p.heatCapacityRatio, p.areaRatio, 1, mach, 1, solver.sink);
    const double throatArea = (power(p.throatDiameter, 2.0) * arcCosine(-1.0)) / 4.0;
    EXPECT_NEAR(throatArea, 3.141592654E-4, 5e-14);

    Captured report;
    double chamberPressure = 1.0E7;
    iterateChamberPressure(p, throatArea, mach, chamberPressure, report.sink);
    EXPECT_TRUE(report.summaries.empty());
    const std::vector<IterationRow>& rows = report.rows;
    ASSERT_EQ(rows.size(), 20u);
    double previous = 1.0E7;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(rows[i].iteration, static_cast<std::int32_t>(i + 1));
        // The row's change is from the previous row's chamber pressure to its own.
        EXPECT_EQ(rows[i].pressureChange, std::fabs(rows[i].chamberPressure - previous));
        previous = rows[i].chamberPressure;
    }
    EXPECT_NEAR(rows[0].exitPressure, 1.253727E+05, 0.5E-1);
    EXPECT_NEAR(rows[0].thrustCoefficient, 1.642307, 0.5E-6);
    EXPECT_NEAR(rows[0].chamberPressure, 1.938187E+06, 0.5);
    EXPECT_NEAR(rows[0].pressureChange, 8.061813E+06, 0.5);
    EXPECT_NEAR(rows.back().chamberPressure, 2.400896E+06, 0.5);
    EXPECT_NEAR(rows.back().pressureChange, 6.69E-04, 0.5E-5);
    EXPECT_LT(rows.back().pressureChange, p.pressureTolerance);
    EXPECT_GE(rows[18].pressureChange, p.pressureTolerance);
    EXPECT_EQ(chamberPressure, rows.back().chamberPressure);  // the last row shows the result
}

TEST(ChamberPressure, IterationLimitAndTolerance) {
    struct Case {
        std::int32_t maxIterations;
        double tolerance;
        std::size_t rows;
    };
    for (Case c : {Case{0, 1e-3, 0}, Case{-5, 1e-3, 0}, Case{7, 1e-3, 7}, Case{60, 0.0, 60},
                   Case{60, -1.0, 60}}) {
        ParameterSet p = exampleNozzle();
        p.maxIterations = c.maxIterations;
        p.pressureTolerance = c.tolerance;
        Captured rows;
        double chamberPressure = 1.0E7;
        iterateChamberPressure(p, 3.141592653589793E-4, 3.27834079302, chamberPressure, rows.sink);
        EXPECT_EQ(rows.rows.size(), c.rows) << c.maxIterations << " " << c.tolerance;
    }
}

// Once the iteration settles, each row starts from the chamber pressure
// the row before started from, and is handed over again without being
// computed again: every row must still be, bit for bit, what the formulas
// give from its start. The formulas are written out here with plain
// operators, in the program's order.
TEST(ChamberPressure, SettledRowsAreTheRowsRecomputed) {
    struct Nozzle {
        double gamma, areaRatio, ambientPressure;
    };
    for (const Nozzle n : {Nozzle{1.2, 10.0, 1.0E5}, Nozzle{1.4, 4.0, 1.0E5}, Nozzle{1.25, 25.0, 2.0E4}}) {
        SCOPED_TRACE(n.gamma);
        ParameterSet p = exampleNozzle();
        p.heatCapacityRatio = n.gamma;
        p.areaRatio = n.areaRatio;
        p.ambientPressure = n.ambientPressure;
        p.maxIterations = 400;
        p.pressureTolerance = 0.0;
        Captured solver;
        double mach = 0;
        solveExitMach(p.heatCapacityRatio, p.areaRatio, 1, mach, 1, solver.sink);
        constexpr double throatArea = 3.141592653589793E-4;
        Captured report;
        double chamberPressure = 1.0E7;
        iterateChamberPressure(p, throatArea, mach, chamberPressure, report.sink);
        ASSERT_EQ(report.rows.size(), 400u);

        const double g = p.heatCapacityRatio;
        const double machPower = power((power(mach, 2.0) * (g - 1.0)) / 2.0 + 1.0, g / (1.0 - g));
        const double factors =
            power(2.0 / (g + 1.0), (g + 1.0) / (g - 1.0)) * ((power(g, 2.0) * 2.0) / (g - 1.0));
        double pc = 1.0E7;
        int repeated = 0;  // rows that start where the row before started
        for (const IterationRow& row : report.rows) {
            SCOPED_TRACE(row.iteration);
            const double previous = pc;
            const double pe = machPower * previous;
            const double cf = squareRoot((1.0 - power(pe / previous, (g - 1.0) / g)) * factors) +
                              ((pe - p.ambientPressure) * p.areaRatio) / previous;
            pc = p.thrust / (cf * throatArea);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(row.exitPressure), std::bit_cast<std::uint64_t>(pe));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(row.thrustCoefficient), std::bit_cast<std::uint64_t>(cf));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(row.chamberPressure), std::bit_cast<std::uint64_t>(pc));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(row.pressureChange),
                      std::bit_cast<std::uint64_t>(std::fabs(pc - previous)));
            repeated += pc == previous ? 1 : 0;
        }
        EXPECT_GT(repeated, 300) << "the iteration never settled: the repeated rows were not tried";
        EXPECT_EQ(chamberPressure, pc);
    }
}

// ---- Faults ----------------------------------------------------------------
//
// A fault ends the run at the first faulting operation in the order the
// formulas are written, before anything after it is written.

class CalculationFault : public FailureCatchingTest {};

struct SolverFaultCase {
    const char* name;
    double gamma;
    std::int32_t startBranch;
    double start;
    int number;
};

TEST_F(CalculationFault, SolverFaultsBeforeItsSummary) {
    const SolverFaultCase cases[] = {
        {"gamma 1: (gamma + 1) / (2 - gamma * 2) divides 2 by zero", 1.0, 1, 0.0, 6103},
        {"gamma 1e308: gamma * 2 overflows", 1e308, 1, 0.0, 6104},
        {"Mach 0: e is zero", 1.4, 2, 0.0, 6103},
        {"gamma -0.5: u is negative, its power fractional", -0.5, 1, 0.0, 6201},
    };
    for (const SolverFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Captured report;
        double mach = c.start;
        EXPECT_EQ(failureOf([&] { solveExitMach(c.gamma, 10.0, c.startBranch, mach, 1, report.sink); }).number,
                  c.number);
        EXPECT_TRUE(report.summaries.empty());
    }
}

struct IterationFaultCase {
    const char* name;
    ParameterSet parameters;
    double throatArea;
    int number;
    std::size_t rowsBefore;
};

ParameterSet exampleWith(double ParameterSet::*field, double value) {
    ParameterSet p = exampleNozzle();
    p.*field = value;
    return p;
}

TEST_F(CalculationFault, IterationFaultsAfterTheRowsBeforeIt) {
    constexpr double exampleArea = 3.141592653589793E-4;
    ParameterSet noThrustNoAmbient = exampleWith(&ParameterSet::thrust, 0.0);
    noThrustNoAmbient.ambientPressure = 0.0;
    // A negative area ratio and ambient pressure make Cf about -1.6 in the
    // first row and +1.6 in the second: Pc goes from about -1e308 to 1e308.
    ParameterSet signChange = exampleWith(&ParameterSet::thrust, 5.04e304);
    signChange.ambientPressure = -3.2088e7;
    signChange.areaRatio = -1.0;
    const IterationFaultCase cases[] = {
        // The second row starts from Pc = 0: the pressure term's division
        // comes before Pe / Pc.
        {"zero thrust: (Pe - Pa) * e / 0", exampleWith(&ParameterSet::thrust, 0.0), exampleArea, 6103, 1},
        {"zero thrust and ambient: 0 / 0", noThrustNoAmbient, exampleArea, 6101, 1},
        {"zero throat area: F / (Cf * 0)", exampleNozzle(), 0.0, 6103, 0},
        {"thrust 1e308: Pc overflows", exampleWith(&ParameterSet::thrust, 1e308), exampleArea, 6104, 0},
        {"area ratio 1e308: (Pe - Pa) * e overflows", exampleWith(&ParameterSet::areaRatio, 1e308), exampleArea,
         6104, 0},
        {"gamma 0: (gamma - 1) / gamma", exampleWith(&ParameterSet::heatCapacityRatio, 0.0), exampleArea, 6103, 0},
        {"Pc changes sign near the ends of the range: Pc - previous overflows", signChange, exampleArea, 6104, 1},
    };
    for (const IterationFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Captured rows;
        double chamberPressure = 1.0E7;
        EXPECT_EQ(failureOf([&] {
                      iterateChamberPressure(c.parameters, c.throatArea, 3.27834079302, chamberPressure, rows.sink);
                  }).number,
                  c.number);
        EXPECT_EQ(rows.rows.size(), c.rowsBefore);
    }
}

}  // namespace
}  // namespace quorvet
