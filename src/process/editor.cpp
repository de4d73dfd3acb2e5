#include "process/editor.h"

#include <cstdio>

#include "platform/process.h"
#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {

int runEditor(std::string_view fileName) {
    // The command is the editor, a blank and the file's name; a longer one
    // than any command may be starts nothing, and takes no memory.
    const std::string_view program = platform::editorProgram();
    if (program.size() + 1 + fileName.size() > platform::longestCommand) return -1;
    const platform::LaunchResult result = platform::runEditor(program, fileName);
    switch (result.outcome) {
        case platform::LaunchOutcome::finished: return result.status;
        case platform::LaunchOutcome::noMemory: raiseGeneralFailure(failure::noMemoryForCommand);
        case platform::LaunchOutcome::editorNotStarted:
        case platform::LaunchOutcome::interpreterNotStarted: break;
    }
    // One line, as a shell says that a command cannot be run; the run goes on.
    const std::string_view what =
        result.outcome == platform::LaunchOutcome::editorNotStarted ? "editor" : "command interpreter";
    const std::string_view reason = platform::describeSystemError(result.error);
    std::fprintf(stderr, "quorvet: cannot start the %.*s '%.*s': %.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(result.refused.size()), result.refused.data(),
                 static_cast<int>(reason.size()), reason.data());
    return -1;
}

}  // namespace quorvet
