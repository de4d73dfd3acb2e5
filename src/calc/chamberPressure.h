// The chamber pressure that gives the required thrust, by fixed-point
// iteration through the thrust coefficient.
#pragma once

#include "calc/parameterSet.h"
#include "files/reportBlocks.h"

namespace quorvet {

// Writes one iterationRow per iteration; chamberPressure holds the last one.
void iterateChamberPressure(const ParameterSet& parameters, double throatArea, double exitMach,
                            double& chamberPressure, ReportWriter& report);

}  // namespace quorvet
