// Web only: there is no environment, no command interpreter and no editor;
// nothing can be started. The end of the process is the end of one run of
// the page, which goes back to the page's entry by an exception.
#include "platform/process.h"

#include "platform/web/memory.h"

namespace quorvet::platform {
namespace {

const char* noEnvironment(const char*) { return nullptr; }

SystemError noStart(char*, char*, ProcessHandle*) { return -1; }

ProcessError noWait(ProcessHandle, int*) { return ProcessError::other; }

}  // namespace

constexpr ProcessCalls systemProcessCallTable{noEnvironment, noStart, noWait};

constinit ProcessCalls processCalls = systemProcessCallTable;

void prepareProcess() {}

std::string_view editorProgram() { return {}; }

LaunchResult runEditor(std::string_view program, std::string_view) {
    return {LaunchOutcome::editorNotStarted, 0, -1, program};
}

std::string_view describeSystemError(SystemError) { return "nothing can be started in a web page"; }

void endProcess(int status) { throw web::ProcessEnded{status}; }

}  // namespace quorvet::platform
