// The two numerical methods, checked against figures known for these
// nozzles, through the blocks they write.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "failureCapture.h"
#include "process/numeric.h"

namespace quorvet {
namespace {

struct Captured {
    std::vector<std::string> blocks;
    ReportWriter writer;
    Captured() {
        writer.context = &blocks;
        writer.writeStatement = [](void* context, const char* bytes, std::size_t count) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, count);
        };
    }
};

struct SolverCase {
    double gamma, areaRatio;
    int startBranch;
    double mach;       // the exit Mach number, to the digits given
    double halfUnit;   // half a unit in the last of those digits
    const char* steps; // the step count, where it is known
};

void PrintTo(const SolverCase& c, std::ostream* out) {
    *out << "gamma " << c.gamma << ", area ratio " << c.areaRatio << ", branch " << c.startBranch;
}

class ExitMach : public ::testing::TestWithParam<SolverCase> {};

TEST_P(ExitMach, ConvergesToTheKnownMachNumber) {
    const SolverCase& c = GetParam();
    Captured report;
    double mach = 0;
    solveExitMach(c.gamma, c.areaRatio, c.startBranch, mach, 1, report.writer);
    EXPECT_NEAR(mach, c.mach, c.halfUnit);
    ASSERT_EQ(report.blocks.size(), 1u);
    const std::string& summary = report.blocks[0];
    // Point number in columns 7-12, step count in 26-31, then the last step.
    EXPECT_EQ(summary.substr(0, 20), "           1 = ponto");
    if (*c.steps != '\0') {
        EXPECT_EQ(summary.substr(25, 6), std::string(6 - std::string(c.steps).size(), ' ') + c.steps);
    }
    EXPECT_EQ(summary.substr(31, 12), " = itera\xE7\xF5" "es");
    EXPECT_EQ(summary.substr(summary.size() - 13), " = varia\xE7\xE3o\r\n");
}

INSTANTIATE_TEST_SUITE_P(Nozzles, ExitMach,
                         ::testing::Values(SolverCase{1.4, 10, 1, 3.922552, 5e-7, "16"},
                                           // On the way a step drives M below zero: without
                                           // the floor of 0.01 the next power would fail.
                                           SolverCase{1.4, 10, 0, 0.0579872, 5e-8, ""},
                                           SolverCase{1.2, 10, 1, 3.278341, 5e-7, "24"}),
                         [](const ::testing::TestParamInfo<SolverCase>& param) {
                             const SolverCase& c = param.param;
                             return std::string(c.gamma == 1.4 ? "Gamma14" : "Gamma12") +
                                    (c.startBranch == 1 ? "Supersonic" : "Subsonic");
                         });

TEST(ExitMach, SonicThroatFromEitherSide) {
    for (int branch : {0, 1}) {
        Captured report;
        double mach = 0;
        solveExitMach(1.4, 1.0, branch, mach, 1, report.writer);
        EXPECT_NEAR(mach, 1.0, 1e-6) << "branch " << branch;
    }
}

TEST(ExitMach, OtherBranchStartsFromTheGivenValue) {
    Captured fromGiven, fromSupersonic;
    double given = 1.2, supersonic = 0;
    solveExitMach(1.4, 10, 7, given, 1, fromGiven.writer);
    solveExitMach(1.4, 10, 1, supersonic, 1, fromSupersonic.writer);
    EXPECT_EQ(given, supersonic);
    EXPECT_EQ(fromGiven.blocks, fromSupersonic.blocks);

    Captured fromFive;
    double five = 5.0;
    solveExitMach(1.4, 10, -1, five, 1, fromFive.writer);
    EXPECT_NEAR(five, supersonic, 1e-12);
    EXPECT_NE(fromFive.blocks, fromSupersonic.blocks);  // another path, another step count
}

TEST(ExitMach, NegativeMachNumberIsReplacedByTheFloor) {
    // From the subsonic start of 0.4 the first step lands far below zero.
    // The solver must then go on exactly as a run started from 0.01 does,
    // one step later: same Mach number, same last step, one more step.
    Captured fromSubsonic, fromFloor;
    double subsonic = 0, floor = 0.01;
    solveExitMach(1.4, 10, 0, subsonic, 1, fromSubsonic.writer);
    solveExitMach(1.4, 10, 7, floor, 1, fromFloor.writer);
    ASSERT_EQ(fromSubsonic.blocks.size(), 1u);
    ASSERT_EQ(fromFloor.blocks.size(), 1u);
    EXPECT_EQ(subsonic, floor);
    const int stepsFromSubsonic = std::stoi(fromSubsonic.blocks[0].substr(25, 6));
    const int stepsFromFloor = std::stoi(fromFloor.blocks[0].substr(25, 6));
    EXPECT_EQ(stepsFromSubsonic, stepsFromFloor + 1);
    EXPECT_LT(stepsFromSubsonic, 501);
    // The last step, rendered, and everything after the step count.
    EXPECT_EQ(fromSubsonic.blocks[0].substr(31), fromFloor.blocks[0].substr(31));
}

TEST(ExitMach, NonConvergenceCountsOnePastTheLimit) {
    // No Mach number gives an area ratio below one: the steps never settle.
    Captured report;
    double mach = 0;
    solveExitMach(1.4, 0.5, 1, mach, 1, report.writer);
    ASSERT_EQ(report.blocks.size(), 1u);
    EXPECT_EQ(report.blocks[0].substr(25, 6), "   501");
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

// The four values of an iteration row, read back from its text.
std::vector<double> rowValues(const std::string& row) {
    std::vector<double> values;
    for (std::size_t column = 8; column + 20 <= row.size(); column += 20) {
        values.push_back(std::stod(row.substr(column, 20)));
    }
    return values;
}

TEST(ChamberPressure, ExampleNozzleSettlesAtRowTwenty) {
    ParameterSet p = exampleNozzle();
    Captured report;
    double mach = 0;
    solveExitMach(p.heatCapacityRatio, p.areaRatio, 1, mach, 1, report.writer);
    const double throatArea = (power(p.throatDiameter, 2.0) * arcCosine(-1.0)) / 4.0;
    EXPECT_NEAR(throatArea, 3.141592654E-4, 5e-14);

    Captured rows;
    double chamberPressure = 1.0E7;
    iterateChamberPressure(p, throatArea, mach, chamberPressure, rows.writer);
    ASSERT_EQ(rows.blocks.size(), 20u);
    for (std::size_t i = 0; i < rows.blocks.size(); ++i) {
        ASSERT_EQ(rows.blocks[i].size(), 90u);
        EXPECT_EQ(std::stoi(rows.blocks[i].substr(0, 8)), static_cast<int>(i + 1));
    }
    std::vector<double> first = rowValues(rows.blocks.front().substr(0, 88));
    EXPECT_NEAR(first[0], 1.253727E+05, 0.5E-1);
    EXPECT_NEAR(first[1], 1.642307, 0.5E-6);
    EXPECT_NEAR(first[2], 1.938187E+06, 0.5);
    EXPECT_NEAR(first[3], 8.061813E+06, 0.5);
    std::vector<double> last = rowValues(rows.blocks.back().substr(0, 88));
    EXPECT_NEAR(last[2], 2.400896E+06, 0.5);
    EXPECT_NEAR(last[3], 6.69E-04, 0.5E-5);
    EXPECT_LT(last[3], p.pressureTolerance);
    EXPECT_GE(rowValues(rows.blocks[18].substr(0, 88))[3], p.pressureTolerance);
    EXPECT_NEAR(chamberPressure, last[2], last[2] * 1e-9);  // the last row shows the result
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
        iterateChamberPressure(p, 3.141592653589793E-4, 3.27834079302, chamberPressure, rows.writer);
        EXPECT_EQ(rows.blocks.size(), c.rows) << c.maxIterations << " " << c.tolerance;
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
        EXPECT_EQ(failureOf([&] { solveExitMach(c.gamma, 10.0, c.startBranch, mach, 1, report.writer); }).number,
                  c.number);
        EXPECT_TRUE(report.blocks.empty());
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
                      iterateChamberPressure(c.parameters, c.throatArea, 3.27834079302, chamberPressure, rows.writer);
                  }).number,
                  c.number);
        EXPECT_EQ(rows.blocks.size(), c.rowsBefore);
    }
}

}  // namespace
}  // namespace quorvet
