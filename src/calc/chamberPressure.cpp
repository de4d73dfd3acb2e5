#include "calc/chamberPressure.h"

#include <cmath>

#include "process/numeric.h"

namespace quorvet {

// Operations are written in their evaluation order; a fault (a negative
// radicand, a zero divisor) ends the run at the operation itself.
void iterateChamberPressure(const ParameterSet& parameters, double throatArea, double exitMach,
                            double& chamberPressure, ReportWriter& report) {
    const double gamma = parameters.heatCapacityRatio;
    const double machTerm = evaluated((power(exitMach, 2.0) * (gamma - 1.0)) / 2.0 + 1.0);
    const double pressureExponent = evaluated(gamma / (1.0 - gamma));
    const double chokeExponent = evaluated((gamma + 1.0) / (gamma - 1.0));
    const double expansionExponent = evaluated((gamma - 1.0) / gamma);
    const double gammaFactor = evaluated((power(gamma, 2.0) * 2.0) / (gamma - 1.0));
    const double chokeFactor = power(evaluated(2.0 / (gamma + 1.0)), chokeExponent);
    // The same in every iteration, so taken once, where the first iteration
    // would take it (and fault, if it does).
    const double machPower = parameters.maxIterations >= 1 ? power(machTerm, pressureExponent) : 0.0;

    for (std::int32_t i = 1; i <= parameters.maxIterations; ++i) {
        const double previous = chamberPressure;
        const double exitPressure = evaluated(machPower * chamberPressure);
        const double pressureTerm = evaluated(
            ((exitPressure - parameters.ambientPressure) * parameters.areaRatio) / chamberPressure);
        const double expansion = power(evaluated(exitPressure / chamberPressure), expansionExponent);
        const double expanded = evaluated(1.0 - expansion);
        const double radicand = evaluated(expanded * evaluated(chokeFactor * gammaFactor));
        const double thrustCoefficient = evaluated(squareRoot(radicand) + pressureTerm);
        chamberPressure = evaluated(parameters.thrust / evaluated(thrustCoefficient * throatArea));
        const double pressureChange = std::fabs(chamberPressure - previous);
        writeBlock(report, iterationRow,
                   {integerValue(i), realValue(exitPressure), realValue(thrustCoefficient),
                    realValue(chamberPressure), realValue(pressureChange)});
        if (pressureChange < parameters.pressureTolerance) break;
    }
}

}  // namespace quorvet
