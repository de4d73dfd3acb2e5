// Starting the system's command interpreter, and ending this process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvet::platform {

enum class LaunchOutcome : unsigned char {
    finished,    // the interpreter ran; the status is its exit status
    notStarted,  // the interpreter could not be started; nothing ran
    noMemory,    // no memory for the command line
};

struct LaunchResult {
    LaunchOutcome outcome;
    int status;
};

// Runs `command` (its first `length` bytes; no NUL needed) through the
// system's command interpreter with this program's environment, current
// directory and console, and waits without a time limit until it ends.
LaunchResult runThroughInterpreter(const char* command, std::size_t length);

// The command line that shows `fileName` in the user's text editor.
std::string editorCommand(std::string_view fileName);

// Ends the process at once with `status`; nothing else runs.
[[noreturn]] void endProcess(int status);

}  // namespace quorvet::platform
