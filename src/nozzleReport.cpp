#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "nozzleReport.h"

#include <cstdint>

#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "process/arithmetic.h"
#include "process/numeric.h"

namespace quorvet {

void writeNozzleReport(const ParameterSet& parameters, double pi, double& chamberPressure,
                       ReportWriter& report) {
    writeBlock(report, parameterHeading, {});
    writeBlock(report, parameterEcho,
               {realValue(parameters.thrust), realValue(parameters.ambientPressure),
                realValue(parameters.areaRatio), realValue(parameters.heatCapacityRatio),
                realValue(parameters.throatDiameter), integerValue(parameters.maxIterations),
                realValue(parameters.pressureTolerance)});

    // throatArea = ((throatDiameter ** 2) * pi) / 4; a fault here ends the
    // run before the next block is written.
    const double diameterSquared = power(parameters.throatDiameter, 2.0);
    const double scaledSquare = multiply(diameterSquared, pi);
    const double throatArea = divide(scaledSquare, 4.0);
    writeBlock(report, solutionHeading, {});

    double exitMach = 0.0;
    const std::int32_t startBranch = 1;
    const std::int32_t pointNumber = 1;
    solveExitMach(parameters.heatCapacityRatio, parameters.areaRatio, startBranch, exitMach,
                  pointNumber, report);

    writeBlock(report, resultsHeading, {realValue(exitMach), realValue(throatArea)});
    iterateChamberPressure(parameters, throatArea, exitMach, chamberPressure, report);
}

}  // namespace quorvet
