#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "calc/exitMach.h"

#include <cmath>

#include "process/arithmetic.h"
#include "process/numeric.h"

namespace quorvet {

namespace {
constexpr int solverIterationLimit = 500;
constexpr double machStepTolerance = 1.0E-14;
constexpr double supersonicStart = 1.2;
constexpr double subsonicStart = 0.4;
constexpr double floorValue = 0.01;

// The relation's constants, derived once per call from gamma.
struct RelationConstants {
    double a;  // (gamma - 1) / 2
    double b;  // (gamma + 1) / (2 - gamma * 2): minus the usual area-Mach exponent
    double c;  // ((gamma + 1) / 2) ** b
};

RelationConstants relationConstants(double gamma) {
    RelationConstants k;
    const double gammaLessOne = subtract(gamma, 1.0);
    k.a = divide(gammaLessOne, 2.0);
    const double gammaPlusOne = add(gamma, 1.0);
    const double twiceGamma = multiply(gamma, 2.0);
    const double bDenominator = subtract(2.0, twiceGamma);
    k.b = divide(gammaPlusOne, bDenominator);
    const double cBase = divide(gammaPlusOne, 2.0);
    k.c = power(cBase, k.b);
    return k;
}
}  // namespace

// Each step is its own statement, in the order the relation is written:
// the first operation that faults is the one reported (process/arithmetic.h),
// and the last printed digit depends on the order.
void solveExitMach(double heatCapacityRatio, double areaRatio, std::int32_t startBranch,
                   double& exitMach, std::int32_t pointNumber, const ResultSink& sink) {
    const double gamma = heatCapacityRatio;
    if (startBranch == 1) {
        exitMach = supersonicStart;
    } else if (startBranch == 0) {
        exitMach = subsonicStart;
    }

    const RelationConstants constants = relationConstants(gamma);
    const double a = constants.a;
    const double b = constants.b;
    const double c = constants.c;

    std::int32_t stepCount = solverIterationLimit + 1;
    double step = 0.0;
    for (int k = 1; k <= solverIterationLimit; ++k) {
        const double m = exitMach;
        // u = (m * m) * a + 1
        const double mSquared = multiply(m, m);
        const double uLessOne = multiply(mSquared, a);
        const double u = add(uLessOne, 1.0);
        // d = u ** (b - 1) * m * b * a * 2 * m, left to right
        const double bLessOne = subtract(b, 1.0);
        const double uPowerLess = power(u, bLessOne);
        const double d1 = multiply(uPowerLess, m);
        const double d2 = multiply(d1, b);
        const double d3 = multiply(d2, a);
        const double d4 = multiply(d3, 2.0);
        const double d = multiply(d4, m);
        // e = u ** b * m
        const double ub = power(u, b);
        const double e = multiply(ub, m);
        // slope = -(((u ** b + d) * c) / (e * e))
        const double slopeSum = add(ub, d);
        const double numerator = multiply(slopeSum, c);
        const double eSquared = multiply(e, e);
        const double slope = -divide(numerator, eSquared);
        // step = -((c / e - areaRatio) / slope)
        const double producedAreaRatio = divide(c, e);
        const double residual = subtract(producedAreaRatio, areaRatio);
        step = -divide(residual, slope);
        exitMach = add(step, m);
        if (exitMach < 0.0) exitMach = floorValue;
        if (std::fabs(step) < machStepTolerance) {
            stepCount = k;
            break;
        }
    }

    sink.solverSummary(sink.context, {pointNumber, stepCount, step});
}

}  // namespace quorvet
