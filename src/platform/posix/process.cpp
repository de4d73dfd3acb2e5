// POSIX only: the editor comes from VISUAL or EDITOR, else the system's
// chosen `editor`, else vi; it is started directly when its name is a
// plain word, and through /bin/sh otherwise.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/interruptible.h"

extern "C" char** environ;

namespace quorvet::platform {
namespace {

// The command interpreter of every command that is no plain word.
constexpr char shell[] = "/bin/sh";

const char* systemEnvironment(const char* name) { return std::getenv(name); }

// The process starts with the default handling of every signal and none
// blocked, whatever this program ignores or blocks itself: /bin/sh running
// the command, or the program itself, found in PATH, with its argument.
SystemError systemStart(char* commandLine, char* argument, ProcessHandle* process) {
    posix_spawnattr_t attributes;
    if (const int refused = posix_spawnattr_init(&attributes); refused != 0) return refused;
    sigset_t every, none;
    sigfillset(&every);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The exec functions take their arguments as char* but never change them.
    char* throughShell[] = {const_cast<char*>(shell), const_cast<char*>("-c"), commandLine, nullptr};
    char* direct[] = {commandLine, argument, nullptr};
    pid_t child = 0;
    const int spawned = argument == nullptr
                            ? posix_spawn(&child, shell, nullptr, &attributes, throughShell, environ)
                            : posix_spawnp(&child, commandLine, nullptr, &attributes, direct, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) *process = child;
    return spawned;
}

ProcessError systemWait(ProcessHandle process, int* status) {
    const pid_t child = static_cast<pid_t>(process);
    const pid_t waited = posix::retryAfterSignal([&] { return posix::interruptibleCalls.waitpid(child, status, 0); });
    return waited == child ? ProcessError::none : ProcessError::other;
}

void setHandling(int signal, void (*handler)(int), struct sigaction* saved) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, saved);
}

// The interrupt that ended the command, or 0: killed by SIGINT or SIGQUIT,
// or, through the shell, a shell that reports such a death of the command
// with status 128 + the signal. A program started directly chose its own
// exit status.
int interruptOf(int status, bool throughShell) {
    int signal = 0;
    if (WIFSIGNALED(status)) signal = WTERMSIG(status);
    if (throughShell && WIFEXITED(status) && WEXITSTATUS(status) > 128) signal = WEXITSTATUS(status) - 128;
    return signal == SIGINT || signal == SIGQUIT ? signal : 0;
}

// Ends this process by `signal`, as the interrupted command ended, so that
// whoever started it sees the abort.
[[noreturn]] void endBySignal(int signal) {
    setHandling(signal, SIG_DFL, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the signal ends the process
}

}  // namespace

constexpr ProcessCalls systemProcessCallTable{systemEnvironment, systemStart, systemWait};

constinit ProcessCalls processCalls = systemProcessCallTable;

void prepareProcess() {
    // open() takes the lowest free descriptor, so each closed one among 0,
    // 1 and 2 is taken in turn.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
    // A standard error whose reader has gone, or a report beyond the
    // file-size limit, is a refused write (EPIPE, EFBIG), not the end.
    setHandling(SIGPIPE, SIG_IGN, nullptr);
    setHandling(SIGXFSZ, SIG_IGN, nullptr);
}

namespace {

// The system's chosen editor (Debian's alternative), and the one that
// stands in where the system has none.
constexpr std::string_view systemEditor = "editor";
constexpr std::string_view lastResort = "vi";

// Starts `line` (with `argument`, as the start call takes them), waits for
// it and releases `line`, whatever happens. `program` names what is started
// directly, when `argument` is not null.
LaunchResult launch(char* line, char* argument, std::string_view program) {
    // While the editor runs, an interrupt typed at the terminal belongs to
    // it: this program ignores SIGINT and SIGQUIT, as system() does.
    struct sigaction savedInt, savedQuit;
    setHandling(SIGINT, SIG_IGN, &savedInt);
    setHandling(SIGQUIT, SIG_IGN, &savedQuit);

    ProcessHandle child = 0;
    const SystemError refusal = processCalls.start(line, argument, &child);
    std::free(line);
    LaunchResult result{LaunchOutcome::finished, -1, 0, {}};
    int interrupt = 0;
    if (refusal != 0) {
        result = argument != nullptr ? LaunchResult{LaunchOutcome::editorNotStarted, -1, refusal, program}
                                     : LaunchResult{LaunchOutcome::interpreterNotStarted, -1, refusal, shell};
    } else {
        int status = 0;
        if (processCalls.wait(child, &status) == ProcessError::none) {
            result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                            : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                  : -1;
            interrupt = interruptOf(status, argument == nullptr);
        }
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    if (interrupt != 0) endBySignal(interrupt);
    return result;
}

// What the shell reads other than as a plain word: operators, quotes,
// expansions, globs, comments, tildes, assignments and word breaks.
bool plainWord(std::string_view text) {
    return !text.empty() && text.find_first_of("|&;<>()$`\\\"' \t\n*?[#~=%") == std::string_view::npos;
}

// The command line, in one piece of memory: "program fileName" for the
// shell, or the program and its argument, each with its NUL. The memory
// comes from malloc, which answers a lack of it with null: operator new,
// even its nothrow form, throws inside and can end the process when memory
// is so short that the exception itself finds none.
LaunchResult launchEditor(std::string_view program, std::string_view fileName) {
    const std::size_t length = program.size() + 1 + fileName.size();
    char* line = static_cast<char*>(std::malloc(length + 1));
    if (line == nullptr) return {LaunchOutcome::noMemory, -1, 0, {}};
    const bool direct = plainWord(program);
    std::memcpy(line, program.data(), program.size());
    line[program.size()] = direct ? '\0' : ' ';
    std::memcpy(line + program.size() + 1, fileName.data(), fileName.size());
    line[length] = '\0';
    return launch(line, direct ? line + program.size() + 1 : nullptr, program);
}

}  // namespace

std::string_view editorProgram() {
    // A variable that is empty or holds only blanks and tabs counts as unset.
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = processCalls.environment(name);
        if (value != nullptr && std::string_view(value).find_first_not_of(" \t") != std::string_view::npos) {
            return value;
        }
    }
    return systemEditor;
}

LaunchResult runEditor(std::string_view program, std::string_view fileName) {
    LaunchResult result = launchEditor(program, fileName);
    // The default (this very text, not a variable that says "editor")
    // gives way to vi when the system has chosen no editor.
    if (program.data() == systemEditor.data() && result.outcome == LaunchOutcome::editorNotStarted &&
        result.error == ENOENT) {
        result = launchEditor(lastResort, fileName);
    }
    return result;
}

std::string_view describeSystemError(SystemError error) { return std::strerror(error); }

void endProcess(int status) {
    _exit(status);
}

}  // namespace quorvet::platform
