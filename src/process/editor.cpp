#include "process/editor.h"

#include "platform/process.h"
#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {

int runCommand(std::string_view command) {
    std::size_t length = command.size();
    while (length > 0 && command[length - 1] == ' ') --length;
    if (length > 1024) return -1;
    platform::LaunchResult result = platform::runThroughInterpreter(command.data(), length);
    if (result.outcome == platform::LaunchOutcome::noMemory) {
        raiseGeneralFailure(failure::noMemoryForCommand);
    }
    return result.outcome == platform::LaunchOutcome::finished ? result.status : -1;
}

}  // namespace quorvet
