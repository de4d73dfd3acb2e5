// The one failure rule: a short report on standard error, the end-of-run
// action, exit status 1. Nothing returns an error to its caller.
#pragma once

#include <string_view>

namespace quorvet {

enum class FailureCategory : unsigned char { open, read, write, close, math, general };

struct Failure {
    FailureCategory category;
    int number;
    std::string_view fileName;     // for open, read, write and close only
    std::string_view description;  // one line; may be empty
};

// Writes the failure report to standard error and ends the run with status
// 1. Raised by the end-of-run action, it abandons that action and the run
// ends at once, with status 1.
[[noreturn]] void raiseFailure(FailureCategory category, int number, std::string_view fileName,
                               std::string_view description);

namespace failure {
// The program's own wording of a file or general failure number; empty for
// any other number.
std::string_view describe(int number);
}  // namespace failure

// A file failure (not math) with the program's own description of `number`.
[[noreturn]] void raiseFileFailure(FailureCategory category, int number, std::string_view fileName);

// A general failure (lack of memory) with the program's own description.
[[noreturn]] void raiseGeneralFailure(int number);

// The one end-of-run action (the program's: closing every connected file);
// registering another takes its place.
using RunEndAction = void (*)();
void registerRunEndAction(RunEndAction action);

// Runs the end-of-run action once, then ends the process with `status`,
// or with 1 when the action failed: no failure report ends with status 0.
[[noreturn]] void endRun(int status);

}  // namespace quorvet
