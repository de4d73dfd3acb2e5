// The process itself: its start-up, the environment, starting the system's
// command interpreter and waiting for it, and ending. The environment,
// the start and the wait go through the table `processCalls`, so that
// tests can swap in a failing call, as with the file calls.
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

enum class LaunchOutcome : unsigned char {
    finished,    // the interpreter ran; the status is its exit status
    notStarted,  // the interpreter could not be started; nothing ran
    noMemory,    // no memory for the command line
};

struct LaunchResult {
    LaunchOutcome outcome;
    int status;
};

// A started process: its id on POSIX, its process HANDLE on Windows.
using ProcessHandle = std::intptr_t;

enum class ProcessError : std::uint8_t {
    none,
    other,  // any other refusal
};

struct ProcessCalls {
    // The value of an environment variable, or null when it is not set or
    // cannot be read. The text stays valid until the next call.
    const char* (*environment)(const char* name);
    // Starts a process with this program's environment, current directory
    // and console. `commandLine` is NUL-terminated and the call may change
    // it. With `argument` null it is the command for `/bin/sh -c` on POSIX,
    // the interpreter's whole command line on Windows. On POSIX only,
    // `argument` may name the one argument of a program started directly:
    // `commandLine` is then that program, looked up in PATH.
    ProcessError (*start)(char* commandLine, char* argument, ProcessHandle* process);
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

// The longest command that is run; a longer one starts nothing.
inline constexpr std::size_t longestCommand = 1024;

// Runs `command` (its first `length` bytes; no NUL needed) through the
// system's command interpreter with this program's environment, current
// directory and console, and waits without a time limit until it ends.
// On POSIX, a command that ends by an interrupt (SIGINT or SIGQUIT) from
// the terminal ends this process by the same signal: the user's abort
// reaches whoever started the program.
LaunchResult runThroughInterpreter(const char* command, std::size_t length);

// The user's text editor: on POSIX the first of VISUAL and EDITOR that is
// set to more than blanks and tabs, else vi; notepad on Windows. The text
// is the variable's own, not a copy, valid until the environment changes.
std::string_view editorProgram();

// Shows `fileName` in `program` and waits without a time limit until it
// ends, as runThroughInterpreter runs the command `program fileName`
// (whose length the caller has checked). On POSIX, a program without any
// character that the shell treats specially (blanks, quotes, `$`, `;`,
// globs, ...) is started directly with `fileName` as its one argument, so
// that only the editor's own death by an interrupt ends this process;
// anything else goes through the shell.
LaunchResult runEditor(std::string_view program, std::string_view fileName);

// Ends the process at once with `status`; nothing else runs.
[[noreturn]] void endProcess(int status);

}  // namespace quorvet::platform
