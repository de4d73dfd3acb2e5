// POSIX only: the table of interruptible system calls.

#include "platform/posix/interruptible.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvet::platform::posix {

// Keeps the cast in the ftruncate entry lossless: a 32-bit off_t could not hold a length of
// 3000000000.
static_assert(sizeof(off_t) == sizeof(std::int64_t));

// Entries match the struct's fields by position, so their order must follow it. The system's open
// is variadic, hence a wrapper with a fixed mode parameter.
constexpr InterruptibleCalls systemInterruptibleCallTable{
    [](const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); },
    [](int descriptor, void* buffer, std::size_t size) { return ::read(descriptor, buffer, size); },
    [](int descriptor, const void* bytes, std::size_t size) { return ::write(descriptor, bytes, size); },
    [](int descriptor, std::int64_t length) { return ::ftruncate(descriptor, static_cast<off_t>(length)); },
    [](int descriptor, int operation) { return ::flock(descriptor, operation); },
    [](pid_t child, int* status, int options) { return ::waitpid(child, status, options); },
};

// A writable copy: replacing an entry here leaves the constant table above intact.
constinit InterruptibleCalls interruptibleCalls = systemInterruptibleCallTable;

}  // namespace quorvet::platform::posix
