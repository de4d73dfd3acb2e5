// POSIX only: the system calls that a caught signal can interrupt, through
// the table `interruptibleCalls`, and the retry of an interrupted one. The
// POSIX side of the file, process and standard-error calls makes every such
// call again after EINTR, so that an interruption never reaches the
// portable code. The fault injector wraps this table to interrupt a call.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace quorvet::platform::posix {

// The system's calls of these names; `ftruncate` takes a 64-bit length on
// 32-bit systems too. `flock` is here although the program never lets it
// wait: on a network file system even a lock that does not wait asks the
// server, and a signal may interrupt that.
struct InterruptibleCalls {
    int (*open)(const char* name, int flags, mode_t mode);
    ssize_t (*read)(int descriptor, void* buffer, std::size_t size);
    ssize_t (*write)(int descriptor, const void* bytes, std::size_t size);
    int (*ftruncate)(int descriptor, std::int64_t length);
    int (*flock)(int descriptor, int operation);
    pid_t (*waitpid)(pid_t child, int* status, int options);
};

// The system's own calls.
extern const InterruptibleCalls systemInterruptibleCallTable;

// The calls in force, constant-initialised from the table above as the
// portable tables are (platform/files.h).
extern InterruptibleCalls interruptibleCalls;

// Makes `call` again for as long as it fails with EINTR: a signal that
// arrives while the program waits in a call must not end the call.
template <typename Call>
auto retryAfterSignal(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace quorvet::platform::posix
