// Showing a file to the user: a command line run through the system's
// command interpreter, waited for without a time limit.
#pragma once

#include <string_view>

namespace quorvet {

// Runs `command` (trailing blanks dropped) through the command interpreter
// and returns its exit status, or -1 when nothing could be started. Ends
// the run with F6772 only when the command line cannot be allocated.
int runCommand(std::string_view command);

}  // namespace quorvet
