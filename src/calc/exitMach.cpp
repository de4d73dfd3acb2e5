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
// causes it, and the last printed digit depends on the order.
void solveExitMach(double heatCapacityRatio, double areaRatio, std::int32_t startBranch,
                   double& exitMach, std::int32_t pointNumber, ReportWriter& report) {
    const double gamma = heatCapacityRatio;
    if (startBranch == 1) {
        exitMach = supersonicStart;
    } else if (startBranch == 0) {
        exitMach = subsonicStart;
    }

    const double a = evaluated((gamma - 1.0) / 2.0);
    const double b = evaluated((gamma + 1.0) / (2.0 - gamma * 2.0));
    const double c = power(evaluated((gamma + 1.0) / 2.0), b);

    std::int32_t stepCount = solverIterationLimit + 1;
    double step = 0.0;
    for (int k = 1; k <= solverIterationLimit; ++k) {
        const double m = exitMach;
        const double u = evaluated(m * m * a + 1.0);
        const double d = evaluated(power(u, evaluated(b - 1.0)) * m * b * a * 2.0 * m);
        const double ub = power(u, b);
        const double e = evaluated(ub * m);
        const double numerator = evaluated((ub + d) * c);
        const double slope = evaluated(-(numerator / evaluated(e * e)));
        const double producedAreaRatio = evaluated(c / e);
        step = evaluated(-((producedAreaRatio - areaRatio) / slope));
        exitMach = evaluated(step + m);
        if (exitMach < 0.0) exitMach = floorValue;
        if (std::fabs(step) < machStepTolerance) {
            stepCount = k;
            break;
        }
    }

    writeBlock(report, solverSummary, {integerValue(pointNumber), integerValue(stepCount), realValue(step)});
}

}  // namespace quorvet
