// The process itself: its start-up, the environment, starting the user's
// editor (directly or through the command interpreter) and waiting for it,
// and ending. The environment, the start and the wait go through the table
// `processCalls`, so that tests can swap in a failing call, as with the
// file calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvet::platform {

// Called first thing in main, before any allocation or file is opened. On
// POSIX: a closed standard descriptor (0, 1 or 2) is opened on /dev/null,
// so that no file of the program can take its place, and a broken pipe or
// a file-size limit turns into a refused write instead of a signal.
void prepareProcess();

// A started process: its id on POSIX, its process HANDLE on Windows.
using ProcessHandle = std::intptr_t;

// The system's own number for why a process could not be started: errno
// on POSIX, GetLastError's value on Windows; 0 when it was started.
using SystemError = int;

enum class ProcessError : std::uint8_t {
    none,
    other,  // any refusal
};

struct ProcessCalls {
    // The value of an environment variable, or null when it is not set or
    // cannot be read. The text stays valid until the next call.
    const char* (*environment)(const char* name);
    // Starts a process with this program's environment, current directory
    // and console, and returns 0 or the system's reason for refusing.
    // `commandLine` is NUL-terminated and the call may change it. With
    // `argument` null it is the command for `/bin/sh -c` on POSIX, the
    // interpreter's whole command line on Windows. On POSIX only,
    // `argument` may name the one argument of a program started directly:
    // `commandLine` is then that program, looked up in PATH.
    SystemError (*start)(char* commandLine, char* argument, ProcessHandle* process);
    // Waits without a time limit until the process has ended; *status is
    // the system's word for how it ended (POSIX: the wait status; Windows:
    // the exit code).
    ProcessError (*wait)(ProcessHandle process, int* status);
};

// The system's own calls: the table that the system's file defines.
extern const ProcessCalls systemProcessCallTable;

// The calls in force, set up as fileCalls is (platform/files.h).
extern ProcessCalls processCalls;

// The system's own calls, to restore after a test.
inline ProcessCalls systemProcessCalls() { return systemProcessCallTable; }

// The longest editor command (the editor, a blank and the file's name); a
// longer one starts nothing.
inline constexpr std::size_t longestCommand = 1024;

// The user's text editor: on POSIX the first of VISUAL and EDITOR that is
// set to more than blanks and tabs, else `editor`, the system's chosen
// editor (runEditor falls back to vi where there is none); notepad on
// Windows. The text is the variable's own, not a copy, valid until the
// environment changes.
std::string_view editorProgram();

enum class LaunchOutcome : unsigned char {
    finished,               // the editor, or the interpreter that ran it, ended
    editorNotStarted,       // the editor itself could not be started
    interpreterNotStarted,  // the command interpreter could not be started
    noMemory,               // no memory for the command line
};

struct LaunchResult {
    LaunchOutcome outcome;
    int status;               // finished: the exit status
    SystemError error;        // not started: the system's reason
    std::string_view refused; // not started: the program the system refused
};

// Shows `fileName` in `program` and waits without a time limit until it
// ends, with this program's environment, current directory and console.
// The caller has checked the command's length against longestCommand.
// POSIX: a program without any character that the shell treats specially
// (blanks, quotes, `$`, `;`, globs, ...) is started directly with
// `fileName` as its one argument, so that only the editor's own death by
// an interrupt ends this process; anything else runs as the command
// "program fileName" through /bin/sh. The default editor that is not on
// the PATH gives way to vi. A command that ends by an interrupt (SIGINT
// or SIGQUIT) from the terminal ends this process by the same signal: the
// user's abort reaches whoever started the program. Windows: the command
// "program fileName" runs through the interpreter named by COMSPEC, else
// cmd.exe, as "interpreter /c program fileName".
LaunchResult runEditor(std::string_view program, std::string_view fileName);

// The system's wording of `error`, one line without its line end.
std::string_view describeSystemError(SystemError error);

// Ends the process at once with `status`; nothing else runs.
[[noreturn]] void endProcess(int status);

}  // namespace quorvet::platform
