#include "calc/chamberPressure.h"

#include <cmath>

#include "process/numeric.h"

namespace quorvet {

// Operations are written in their evaluation order; a fault (a negative
// radicand, a zero divisor) ends the run at the operation itself.
void iterateChamberPressure(const ParameterSet& parameters, double throatArea, double exitMach,
                            double& chamberPressure, ReportWriter& report) {
    const double gamma = parameters.heatCapacityRatio;
    const double machTerm = (power(exitMach, 2.0) * (gamma - 1.0)) / 2.0 + 1.0;
    const double pressureExponent = gamma / (1.0 - gamma);
    const double chokeExponent = (gamma + 1.0) / (gamma - 1.0);
    const double expansionExponent = (gamma - 1.0) / gamma;
    const double gammaFactor = (power(gamma, 2.0) * 2.0) / (gamma - 1.0);
    const double chokeFactor = power(2.0 / (gamma + 1.0), chokeExponent);

    for (std::int32_t i = 1; i <= parameters.maxIterations; ++i) {
        const double previous = chamberPressure;
        const double exitPressure = power(machTerm, pressureExponent) * chamberPressure;
        const double pressureTerm =
            ((exitPressure - parameters.ambientPressure) * parameters.areaRatio) / chamberPressure;
        const double thrustCoefficient =
            squareRoot((1.0 - power(exitPressure / chamberPressure, expansionExponent)) *
                       (chokeFactor * gammaFactor)) +
            pressureTerm;
        chamberPressure = parameters.thrust / (thrustCoefficient * throatArea);
        const double pressureChange = std::fabs(chamberPressure - previous);
        writeBlock(report, iterationRow,
                   {integerValue(i), realValue(exitPressure), realValue(thrustCoefficient),
                    realValue(chamberPressure), realValue(pressureChange)});
        if (pressureChange < parameters.pressureTolerance) break;
    }
}

}  // namespace quorvet
