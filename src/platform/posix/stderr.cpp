// POSIX only: standard error is file descriptor 2, written directly.
#include "platform/stderr.h"

#include <cerrno>
#include <unistd.h>

namespace quorvet::platform {
namespace {

// A reader that has gone (EPIPE, SIGPIPE being ignored), a full disk or a
// closed descriptor all refuse: the report is lost.
StandardErrorResult systemWrite(const char* bytes, std::size_t count, std::size_t* put) {
    *put = 0;
    const ssize_t written = ::write(STDERR_FILENO, bytes, count);
    if (written < 0) return errno == EINTR ? StandardErrorResult::interrupted : StandardErrorResult::refused;
    *put = static_cast<std::size_t>(written);
    return StandardErrorResult::written;
}

}  // namespace

constexpr StandardErrorCalls systemStandardErrorCallTable{systemWrite};

constinit StandardErrorCalls standardErrorCalls = systemStandardErrorCallTable;

}  // namespace quorvet::platform
