// POSIX only: standard error is file descriptor 2, written directly.
#include "platform/stderr.h"

#include <cerrno>
#include <unistd.h>

namespace quorvet::platform {

void writeStandardError(const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = ::write(STDERR_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // lost; the run ends the same way
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

}  // namespace quorvet::platform
