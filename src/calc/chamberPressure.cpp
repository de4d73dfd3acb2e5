#include "calc/chamberPressure.h"

#include <cmath>

#include "process/numeric.h"

namespace quorvet {

// Operations are written in their evaluation order, and a fault (a negative
// radicand, a zero divisor) ends the run at the operation that causes it.
// Every step is kept in a volatile variable: the compiler may move plain
// arithmetic past other arithmetic or a call, but each step here reads
// what the one before it stored, so it cannot run before it, and the fault
// reported is always the first one written.
void iterateChamberPressure(const ParameterSet& parameters, double throatArea, double exitMach,
                            double& chamberPressure, ReportWriter& report) {
    const volatile double gamma = parameters.heatCapacityRatio;
    const volatile double machSquared = power(exitMach, 2.0);
    const volatile double machTerm = (machSquared * (gamma - 1.0)) / 2.0 + 1.0;
    const volatile double pressureExponent = gamma / (1.0 - gamma);
    const volatile double chokeExponent = (gamma + 1.0) / (gamma - 1.0);
    const volatile double expansionExponent = (gamma - 1.0) / gamma;
    const volatile double gammaSquared = power(gamma, 2.0);
    const volatile double gammaFactor = (gammaSquared * 2.0) / (gamma - 1.0);
    const volatile double chokeBase = 2.0 / (gamma + 1.0);
    const volatile double chokeFactor = power(chokeBase, chokeExponent);
    // The same in every iteration, so taken once, where the first iteration
    // would take it (and fault, if it does).
    const volatile double machPower =
        parameters.maxIterations >= 1 ? power(machTerm, pressureExponent) : 0.0;

    for (std::int32_t i = 1; i <= parameters.maxIterations; ++i) {
        const volatile double previous = chamberPressure;
        const volatile double exitPressure = machPower * previous;
        const volatile double pressureTerm =
            ((exitPressure - parameters.ambientPressure) * parameters.areaRatio) / previous;
        const volatile double pressureRatio = exitPressure / previous;
        const volatile double expansion = power(pressureRatio, expansionExponent);
        const volatile double expanded = 1.0 - expansion;
        const volatile double factors = chokeFactor * gammaFactor;
        const volatile double radicand = expanded * factors;
        const volatile double root = squareRoot(radicand);
        const volatile double thrustCoefficient = root + pressureTerm;
        const volatile double thrustArea = thrustCoefficient * throatArea;
        chamberPressure = parameters.thrust / thrustArea;
        const double pressureChange = std::fabs(chamberPressure - previous);
        writeBlock(report, iterationRow,
                   {integerValue(i), realValue(exitPressure), realValue(thrustCoefficient),
                    realValue(chamberPressure), realValue(pressureChange)});
        if (pressureChange < parameters.pressureTolerance) break;
    }
}

}  // namespace quorvet
