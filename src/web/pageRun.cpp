// The page's entry: one run of the program on the parameter file that the
// page hands over, in a folder that holds nothing else. The run is the
// program's own sequence without the editor: connect both files, read the
// parameters, write the report, disconnect it; a failure ends the run by
// the program's own rule, with its report on standard error and the
// report file keeping every block written before it. The page then takes
// the report and the failure report out of memory.
#include <cstddef>
#include <string>

#include "files/connection.h"
#include "nozzleReport.h"
#include "platform/web/memory.h"
#include "process/failure.h"
#include "process/failureRule.h"
#include "process/numeric.h"

namespace {

using namespace quorvet;

// The parameter file as the page hands it over, kept between the page's
// calls: the page writes it in place, then runs.
std::string parameterText;

void runSequence() {
    connectReadAndReport();
}

}  // namespace

extern "C" {

// Room for a parameter file of `size` bytes, which the page fills before
// it calls quorvetRun.
unsigned char* quorvetParameterBuffer(std::size_t size) {
    parameterText.resize(size);
    return reinterpret_cast<unsigned char*>(parameterText.data());
}

// One run, as the program makes it in a new folder that holds only the
// parameter file. Returns the exit status: 0 after a complete run, 1
// after a failure.
int quorvetRun() {
    platform::web::forgetFiles();
    platform::web::fileBytes(parameterFileName) = parameterText;
    platform::web::standardErrorBytes().clear();
    failure::runEnd = {};
    registerRunEndAction(closeAllConnections);
    try {
        runSequence();
        endRun(0);
    } catch (const platform::web::ProcessEnded& ended) {
        return ended.status;
    }
}

// The report's bytes after a run, exactly as the program writes the file.
const char* quorvetReport() { return platform::web::fileBytes(reportFileName).data(); }
std::size_t quorvetReportLength() { return platform::web::fileBytes(reportFileName).size(); }

// What the run wrote to standard error: empty, or the failure report.
const char* quorvetFailureReport() { return platform::web::standardErrorBytes().data(); }
std::size_t quorvetFailureReportLength() { return platform::web::standardErrorBytes().size(); }

}  // extern "C"
