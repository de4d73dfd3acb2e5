#include "calc/exitMach.h"

#include <cmath>

#include "process/numeric.h"

namespace quorvet {

namespace {
constexpr int solverIterationLimit = 500;
constexpr double machStepTolerance = 1.0E-14;
constexpr double supersonicStart = 1.2;
constexpr double subsonicStart = 0.4;
constexpr double floorValue = 0.01;
}  // namespace

// Every operation below is written in the order it must be evaluated: the
// traps of the numeric environment report a fault at the operation that
// causes it, and the last printed digit depends on the order. Each step is
// kept in a volatile variable, so that the compiler cannot start a step
// before the one it follows has stored its result.
void solveExitMach(double heatCapacityRatio, double areaRatio, std::int32_t startBranch,
                   double& exitMach, std::int32_t pointNumber, ReportWriter& report) {
    const volatile double gamma = heatCapacityRatio;
    if (startBranch == 1) {
        exitMach = supersonicStart;
    } else if (startBranch == 0) {
        exitMach = subsonicStart;
    }

    const volatile double a = (gamma - 1.0) / 2.0;
    const volatile double b = (gamma + 1.0) / (2.0 - gamma * 2.0);
    const volatile double cBase = (gamma + 1.0) / 2.0;
    const volatile double c = power(cBase, b);

    std::int32_t stepCount = solverIterationLimit + 1;
    volatile double step = 0.0;
    for (int k = 1; k <= solverIterationLimit; ++k) {
        const volatile double m = exitMach;
        const volatile double u = m * m * a + 1.0;
        const volatile double bLess = b - 1.0;
        const volatile double uPowerLess = power(u, bLess);
        const volatile double d = uPowerLess * m * b * a * 2.0 * m;
        const volatile double ub = power(u, b);
        const volatile double e = ub * m;
        const volatile double numerator = (ub + d) * c;
        const volatile double eSquared = e * e;
        const volatile double slope = -(numerator / eSquared);
        const volatile double producedAreaRatio = c / e;
        step = -((producedAreaRatio - areaRatio) / slope);
        exitMach = step + m;
        if (exitMach < 0.0) exitMach = floorValue;
        if (std::fabs(step) < machStepTolerance) {
            stepCount = k;
            break;
        }
    }

    writeBlock(report, solverSummary, {integerValue(pointNumber), integerValue(stepCount), realValue(step)});
}

}  // namespace quorvet
