#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "calc/chamberPressure.h"

#include <cmath>

#include "process/arithmetic.h"
#include "process/numeric.h"

namespace quorvet {

// Each step is its own statement, in the order the formulas are written:
// the first operation that faults (a zero divisor, a negative radicand, an
// overflow) is the one reported, before the row it belongs to is handed over.
void iterateChamberPressure(const ParameterSet& parameters, double throatArea, double exitMach,
                            double& chamberPressure, const ResultSink& sink) {
    const double gamma = parameters.heatCapacityRatio;
    // machTerm = ((Me ** 2) * (gamma - 1)) / 2 + 1
    const double machSquared = power(exitMach, 2.0);
    const double gammaLessOne = subtract(gamma, 1.0);
    const double machProduct = multiply(machSquared, gammaLessOne);
    const double machHalf = divide(machProduct, 2.0);
    const double machTerm = add(machHalf, 1.0);
    // pressureExponent = gamma / (1 - gamma)
    const double oneLessGamma = subtract(1.0, gamma);
    const double pressureExponent = divide(gamma, oneLessGamma);
    // chokeExponent = (gamma + 1) / (gamma - 1)
    const double gammaPlusOne = add(gamma, 1.0);
    const double chokeExponent = divide(gammaPlusOne, gammaLessOne);
    // expansionExponent = (gamma - 1) / gamma
    const double expansionExponent = divide(gammaLessOne, gamma);
    // gammaFactor = ((gamma ** 2) * 2) / (gamma - 1)
    const double gammaSquared = power(gamma, 2.0);
    const double twiceGammaSquared = multiply(gammaSquared, 2.0);
    const double gammaFactor = divide(twiceGammaSquared, gammaLessOne);
    // chokeFactor = (2 / (gamma + 1)) ** chokeExponent
    const double chokeBase = divide(2.0, gammaPlusOne);
    const double chokeFactor = power(chokeBase, chokeExponent);
    // The same in every iteration, so taken once, where the first iteration
    // would take it (and fault, if it does).
    const double machPower = parameters.maxIterations >= 1 ? power(machTerm, pressureExponent) : 0.0;

    for (std::int32_t i = 1; i <= parameters.maxIterations; ++i) {
        const double previous = chamberPressure;
        // Pe = (machTerm ** pressureExponent) * Pc
        const double exitPressure = multiply(machPower, previous);
        // pressureTerm = ((Pe - Pa) * areaRatio) / Pc
        const double pressureExcess = subtract(exitPressure, parameters.ambientPressure);
        const double scaledExcess = multiply(pressureExcess, parameters.areaRatio);
        const double pressureTerm = divide(scaledExcess, previous);
        // Cf = sqrt((1 - (Pe / Pc) ** expansionExponent) * (chokeFactor * gammaFactor)) + pressureTerm
        const double pressureRatio = divide(exitPressure, previous);
        const double expansion = power(pressureRatio, expansionExponent);
        const double expanded = subtract(1.0, expansion);
        const double factors = multiply(chokeFactor, gammaFactor);
        const double radicand = multiply(expanded, factors);
        const double root = squareRoot(radicand);
        const double thrustCoefficient = add(root, pressureTerm);
        // Pc = F / (Cf * At)
        const double thrustArea = multiply(thrustCoefficient, throatArea);
        chamberPressure = divide(parameters.thrust, thrustArea);
        const double change = subtract(chamberPressure, previous);
        const double pressureChange = std::fabs(change);
        sink.iterationRow(sink.context, {i, exitPressure, thrustCoefficient, chamberPressure, pressureChange});
        if (pressureChange < parameters.pressureTolerance) break;
    }
}

}  // namespace quorvet
