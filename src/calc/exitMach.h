// The exit Mach number from the area ratio, by Newton-Raphson on the
// isentropic area-Mach relation.
#pragma once

#include <cstdint>

#include "calc/results.h"

namespace quorvet {

// startBranch 1 starts supersonic (1.2), 0 subsonic (0.4), anything else
// from the value exitMach holds. Hands its summary to the sink.
void solveExitMach(double heatCapacityRatio, double areaRatio, std::int32_t startBranch,
                   double& exitMach, std::int32_t pointNumber, const ResultSink& sink);

}  // namespace quorvet
