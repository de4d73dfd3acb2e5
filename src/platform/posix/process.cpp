// POSIX only: the command interpreter is /bin/sh, the editor comes from
// VISUAL or EDITOR.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;
#if defined(QUORVET_COVERAGE)
extern "C" void __gcov_dump(void);
#endif

namespace quorvet::platform {

LaunchResult runThroughInterpreter(const char* command, std::size_t length) {
    char* line = new (std::nothrow) char[length + 1];
    if (line == nullptr) return {LaunchOutcome::noMemory, -1};
    for (std::size_t i = 0; i < length; ++i) line[i] = command[i];
    line[length] = '\0';

    // While the editor runs, an interrupt typed at the terminal belongs to
    // it: this program ignores SIGINT and SIGQUIT, as system() does, and
    // the child gets the default handling back.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction savedInt, savedQuit;
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (savedInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (savedQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    char shell[] = "/bin/sh";
    char option[] = "-c";
    char* arguments[] = {shell, option, line, nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, shell, nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    delete[] line;

    LaunchResult result{LaunchOutcome::notStarted, -1};
    if (spawned == 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == child) {
            int code = WIFEXITED(status)     ? WEXITSTATUS(status)
                       : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                             : -1;
            result = {LaunchOutcome::finished, code};
        }
    }
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    return result;
}

std::string editorCommand(std::string_view fileName) {
    const char* editor = nullptr;
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            editor = value;
            break;
        }
    }
    std::string command = editor != nullptr ? editor : "vi";
    command += ' ';
    command += fileName;
    return command;
}

void endProcess(int status) {
#if defined(QUORVET_COVERAGE)
    __gcov_dump();
#endif
    _exit(status);
}

}  // namespace quorvet::platform
