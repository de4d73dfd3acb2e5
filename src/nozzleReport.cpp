/*
 * Turns one parameter set into a finished report file. connectReadAndReport connects both files,
 * reads the parameters and gives writeNozzleReport a writer bound to the report connection. Blocks
 * reach that writer by two routes: writeNozzleReport writes headings, echo and results itself,
 * while the solver and the pressure iteration hand their values to a sink whose callbacks write
 * them. Both routes share one ReportWriter, so the order of calls is the order of blocks.
 */
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "nozzleReport.h"

#include <cstdint>

#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "files/connection.h"
#include "files/parameterFile.h"
#include "process/arithmetic.h"
#include "process/numeric.h"

namespace quorvet {
namespace {

// The methods' values, each turned into its report block as it comes.
void writeSolverSummary(void* context, const SolverSummary& summary) {
    writeBlock<solverSummary>(*static_cast<ReportWriter*>(context),
                              {integerValue(summary.pointNumber), integerValue(summary.stepCount),
                               realValue(summary.lastStep)});
}

void writeIterationRow(void* context, const IterationRow& row) {
    // The qualified name selects the function declared in quorvet itself, not this callback of the
    // same name in the unnamed namespace.
    quorvet::writeIterationRow(*static_cast<ReportWriter*>(context), row.iteration,
                               {row.exitPressure, row.thrustCoefficient, row.chamberPressure, row.pressureChange});
}

}  // namespace

// The sink keeps the address of report, so it must not be used after that writer is gone.
ResultSink reportSink(ReportWriter& report) { return {writeSolverSummary, writeIterationRow, &report}; }

void writeNozzleReport(const ParameterSet& parameters, double pi, double& chamberPressure,
                       ReportWriter& report) {
    const ResultSink sink = reportSink(report);
    writeBlock<parameterHeading>(report, {});
    writeBlock<parameterEcho>(report, {realValue(parameters.thrust), realValue(parameters.ambientPressure),
                                       realValue(parameters.areaRatio), realValue(parameters.heatCapacityRatio),
                                       realValue(parameters.throatDiameter), integerValue(parameters.maxIterations),
                                       realValue(parameters.pressureTolerance)});

    // throatArea = ((throatDiameter ** 2) * pi) / 4; a fault here ends the
    // run before the next block is written.
    const double diameterSquared = power(parameters.throatDiameter, 2.0);
    const double scaledSquare = multiply(diameterSquared, pi);
    // A throat diameter of 0.5 gives 0.25, then about 0.7854, then an area of about 0.19635.
    const double throatArea = divide(scaledSquare, 4.0);
    writeBlock<solutionHeading>(report, {});

    double exitMach = 0.0;
    const std::int32_t startBranch = 1;
    const std::int32_t pointNumber = 1;
    solveExitMach(parameters.heatCapacityRatio, parameters.areaRatio, startBranch, exitMach,
                  pointNumber, sink);

    // Must stand between the two calls: it needs the solver's exitMach, and the iteration's rows
    // belong below it.
    writeBlock<resultsHeading>(report, {realValue(exitMach), realValue(throatArea)});
    iterateChamberPressure(parameters, throatArea, exitMach, chamberPressure, sink);
}

namespace {

// Each call begins a write statement of its own; context must point to a live FileConnection.
void writeToReport(void* context, const char* bytes, std::size_t count) {
    FileConnection& report = *static_cast<FileConnection*>(context);
    beginWriteStatement(report);
    appendBytes(report, bytes, count);
}

}  // namespace

void connectReadAndReport() {
    connectFile(parameterUnit, parameterFileName);
    connectFile(reportUnit, reportFileName);

    const double pi = arcCosine(-1.0);
    double chamberPressure = 1.0E7;

    ParameterSet parameters;
    // Needs the connection made above, since the result of the lookup is dereferenced at once.
    readParameterSet(*findConnection(parameterUnit), parameters);

    ReportWriter report;
    report.writeStatement = writeToReport;
    report.context = findConnection(reportUnit);
    writeNozzleReport(parameters, pi, chamberPressure, report);

    disconnectFile(reportUnit);
}

}  // namespace quorvet
