// The chamber pressure that gives the required thrust, by fixed-point
// iteration through the thrust coefficient.
#pragma once

#include "calc/parameterSet.h"
#include "calc/results.h"

namespace quorvet {

// Hands each iteration's row to the sink as soon as it is computed;
// chamberPressure holds the last one.
void iterateChamberPressure(const ParameterSet& parameters, double throatArea, double exitMach,
                            double& chamberPressure, const ResultSink& sink);

}  // namespace quorvet
