#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "calc/chamberPressure.h"

#include <cmath>
#include <cstdint>

#include "process/arithmetic.h"
#include "process/ieeeDouble.h"
#include "process/numeric.h"

namespace quorvet {

namespace {

// What every iteration uses, the same from the first to the last.
struct FlowConstants {
    double machPower;  // machTerm ** pressureExponent
    double expansionExponent;
    double chokeFactor;
    double gammaFactor;
    double ambientPressure;
    double areaRatio;
    double thrust;
    double throatArea;
};

// One iteration from the chamber pressure `previous`. Each step is its own
// statement, in the order the formulas are written: the first operation
// that faults (a zero divisor, a negative radicand, an overflow) is the one
// reported, before the row it belongs to is handed over.
IterationRow nextRow(const FlowConstants& flow, double previous) {
    // Pe = (machTerm ** pressureExponent) * Pc
    const double exitPressure = multiply(flow.machPower, previous);
    // pressureTerm = ((Pe - Pa) * areaRatio) / Pc
    const double pressureExcess = subtract(exitPressure, flow.ambientPressure);
    const double scaledExcess = multiply(pressureExcess, flow.areaRatio);
    const double pressureTerm = divide(scaledExcess, previous);
    // Cf = sqrt((1 - (Pe / Pc) ** expansionExponent) * (chokeFactor * gammaFactor)) + pressureTerm
    const double pressureRatio = divide(exitPressure, previous);
    const double expansion = power(pressureRatio, flow.expansionExponent);
    const double expanded = subtract(1.0, expansion);
    const double factors = multiply(flow.chokeFactor, flow.gammaFactor);
    const double radicand = multiply(expanded, factors);
    const double root = squareRoot(radicand);
    const double thrustCoefficient = add(root, pressureTerm);
    // Pc = F / (Cf * At)
    const double thrustArea = multiply(thrustCoefficient, flow.throatArea);
    const double chamberPressure = divide(flow.thrust, thrustArea);
    const double change = subtract(chamberPressure, previous);
    return {0, exitPressure, thrustCoefficient, chamberPressure, std::fabs(change)};
}

}  // namespace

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
    const FlowConstants constants{machPower,         expansionExponent,      chokeFactor,       gammaFactor,
                                  parameters.ambientPressure, parameters.areaRatio, parameters.thrust,
                                  throatArea};

    // A row depends on nothing but the chamber pressure it starts from. Once
    // the iteration settles, that pressure is the previous row's own start,
    // bit for bit: the row is then the previous one's, which raised no fault
    // (or the run would have ended), so it is handed over again unchanged.
    IterationRow row{};
    std::uint64_t rowStart = 0;  // the bits of the chamber pressure row started from
    for (std::int32_t i = 1; i <= parameters.maxIterations; ++i) {
        const double previous = chamberPressure;
        if (i == 1 || ieee::bitsOf(previous) != rowStart) {
            row = nextRow(constants, previous);
            rowStart = ieee::bitsOf(previous);
        }
        row.iteration = i;
        chamberPressure = row.chamberPressure;
        sink.iterationRow(sink.context, row);
        if (row.pressureChange < parameters.pressureTolerance) break;
    }
}

}  // namespace quorvet
