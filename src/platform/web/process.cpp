// Web only: there is no environment, no command interpreter and no editor;
// nothing can be started. The end of the process is the end of one run of
// the page, which goes back to the page's entry by an exception.
#include "platform/process.h"

#include "platform/web/memory.h"

namespace quorvet::platform {
namespace {

const char* noEnvironment(const char*) { return nullptr; }

ProcessError noStart(char*, char*, ProcessHandle*) { return ProcessError::other; }

ProcessError noWait(ProcessHandle, int*) { return ProcessError::other; }

}  // namespace

constexpr ProcessCalls systemProcessCallTable{noEnvironment, noStart, noWait};

constinit ProcessCalls processCalls = systemProcessCallTable;

void prepareProcess() {}

LaunchResult runThroughInterpreter(const char*, std::size_t) { return {LaunchOutcome::notStarted, 0}; }

std::string_view editorProgram() { return {}; }

LaunchResult runEditor(std::string_view, std::string_view) { return {LaunchOutcome::notStarted, 0}; }

void endProcess(int status) { throw web::ProcessEnded{status}; }

}  // namespace quorvet::platform
