// POSIX only: standard error is file descriptor 2, written directly.
#include "platform/stderr.h"

#include <unistd.h>

#include "platform/posix/interruptible.h"

namespace quorvet::platform {
namespace {

// A reader that has gone (EPIPE, SIGPIPE being ignored), a full disk or a
// closed descriptor all refuse: the report is lost. An interrupted write
// is made again.
StandardErrorResult systemWrite(const char* bytes, std::size_t count, std::size_t* put) {
    *put = 0;
    const ssize_t written =
        posix::retryAfterSignal([&] { return posix::interruptibleCalls.write(STDERR_FILENO, bytes, count); });
    if (written < 0) return StandardErrorResult::refused;
    *put = static_cast<std::size_t>(written);
    return StandardErrorResult::written;
}

}  // namespace

constexpr StandardErrorCalls systemStandardErrorCallTable{systemWrite};

constinit StandardErrorCalls standardErrorCalls = systemStandardErrorCallTable;

}  // namespace quorvet::platform
