// quorvet: preliminary design of a rocket motor's nozzle. The user edits
// the parameter file in their text editor; the program finds the exit Mach
// number and the chamber pressure that gives the required thrust, writes
// the report and shows it in the same editor.
#include "calc/chamberPressure.h"
#include "calc/exitMach.h"
#include "calc/parameterSet.h"
#include "files/connection.h"
#include "files/parameterFile.h"
#include "files/reportBlocks.h"
#include "platform/process.h"
#include "process/arithmetic.h"
#include "process/editor.h"
#include "process/failure.h"
#include "process/numeric.h"

namespace {

using namespace quorvet;

constexpr const char* parameterFileName = "quorvet.ent";
constexpr const char* reportFileName = "quorvet.txt";

void writeToReport(void* context, const char* bytes, std::size_t count) {
    FileConnection& report = *static_cast<FileConnection*>(context);
    beginWriteStatement(report);
    appendBytes(report, bytes, count);
}

void runSequence() {
    // The editor's result is kept only to be ignored: the run goes on
    // whatever the user did in it, or whether it started at all.
    [[maybe_unused]] int editorResult = runCommand(platform::editorCommand(parameterFileName));

    connectFile(parameterUnit, parameterFileName);
    connectFile(reportUnit, reportFileName);

    const double pi = arcCosine(-1.0);
    double chamberPressure = 1.0E7;

    ParameterSet parameters;
    readParameterSet(*findConnection(parameterUnit), parameters);

    ReportWriter report;
    report.writeStatement = writeToReport;
    report.context = findConnection(reportUnit);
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

    disconnectFile(reportUnit);
    editorResult = runCommand(platform::editorCommand(reportFileName));
}

}  // namespace

int main() {
    platform::prepareProcess();
    registerRunEndAction(closeAllConnections);
    runSequence();
    endRun(0);
}
