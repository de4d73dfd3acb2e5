// quorvet: preliminary design of a rocket motor's nozzle. The user edits
// the parameter file in their text editor; the program finds the exit Mach
// number and the chamber pressure that gives the required thrust, writes
// the report and shows it in the same editor.
#include "calc/parameterSet.h"
#include "files/connection.h"
#include "files/parameterFile.h"
#include "files/reportBlocks.h"
#include "nozzleReport.h"
#include "platform/process.h"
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
    // The editor's result is ignored: the run goes on whatever the user did
    // in it, or whether it started at all.
    runEditor(parameterFileName);

    connectFile(parameterUnit, parameterFileName);
    connectFile(reportUnit, reportFileName);

    const double pi = arcCosine(-1.0);
    double chamberPressure = 1.0E7;

    ParameterSet parameters;
    readParameterSet(*findConnection(parameterUnit), parameters);

    ReportWriter report;
    report.writeStatement = writeToReport;
    report.context = findConnection(reportUnit);
    writeNozzleReport(parameters, pi, chamberPressure, report);

    disconnectFile(reportUnit);
    runEditor(reportFileName);
}

}  // namespace

int main() {
    platform::prepareProcess();
    registerRunEndAction(closeAllConnections);
    runSequence();
    endRun(0);
}
