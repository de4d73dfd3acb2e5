// Showing a file to the user in their text editor, waited for without a
// time limit.
#pragma once

#include <string_view>

namespace quorvet {

// Shows `fileName` in the user's text editor (the platform's choice, with
// the file as its argument) and waits for it. Returns the editor's exit
// status (or, through the command interpreter, the interpreter's), or -1
// when nothing ran: a command "editor fileName" over 1024 characters
// starts nothing, and an editor or interpreter that the system cannot
// start is named on standard error with the system's reason. Ends the run
// with F6772 only when the command line cannot be allocated.
int runEditor(std::string_view fileName);

}  // namespace quorvet
