// The exit Mach number from the area ratio, by Newton-Raphson on the
// isentropic area-Mach relation.
#pragma once

#include <cstdint>

#include "files/reportBlocks.h"

namespace quorvet {

// startBranch 1 starts supersonic (1.2), 0 subsonic (0.4), anything else
// from the value exitMach holds. Writes the solverSummary block.
void solveExitMach(double heatCapacityRatio, double areaRatio, std::int32_t startBranch,
                   double& exitMach, std::int32_t pointNumber, ReportWriter& report);

}  // namespace quorvet
