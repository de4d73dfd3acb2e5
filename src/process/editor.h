// Showing a file to the user: a command line run through the system's
// command interpreter, or the editor itself, waited for without a time
// limit.
#pragma once

#include <string_view>

namespace quorvet {

// Runs `command` (trailing blanks dropped) through the command interpreter
// and returns its exit status, or -1 when nothing could be started. Ends
// the run with F6772 only when the command line cannot be allocated.
int runCommand(std::string_view command);

// Shows `fileName` in the user's text editor (the platform's choice, with
// the file as its argument) and waits for it; the result and the failure
// as runCommand's for the command "editor fileName".
int runEditor(std::string_view fileName);

}  // namespace quorvet
