#include "process/editor.h"

#include "platform/process.h"
#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {
namespace {

int resultOf(platform::LaunchResult result) {
    if (result.outcome == platform::LaunchOutcome::noMemory) {
        raiseGeneralFailure(failure::noMemoryForCommand);
    }
    return result.outcome == platform::LaunchOutcome::finished ? result.status : -1;
}

}  // namespace

int runCommand(std::string_view command) {
    std::size_t length = command.size();
    while (length > 0 && command[length - 1] == ' ') --length;
    if (length > platform::longestCommand) return -1;
    return resultOf(platform::runThroughInterpreter(command.data(), length));
}

int runEditor(std::string_view fileName) {
    // The command is the editor, a blank and the file's name, which ends in
    // no blank; a longer one than any command may be starts nothing, and
    // takes no memory.
    const std::string_view program = platform::editorProgram();
    if (program.size() + 1 + fileName.size() > platform::longestCommand) return -1;
    return resultOf(platform::runEditor(program, fileName));
}

}  // namespace quorvet
