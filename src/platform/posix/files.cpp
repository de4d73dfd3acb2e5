// POSIX only: files through open/flock/read/write/ftruncate/close. A
// file's identity is its device and inode; the existence test is stat(). A
// call that a signal interrupts is made again (interruptible.h).

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/interruptible.h"

namespace quorvet::platform {
namespace {

using posix::interruptibleCalls;
using posix::retryAfterSignal;

static_assert(sizeof(off_t) == sizeof(std::int64_t));

// Every errno that open, read, write, fstat and ftruncate can give on a
// regular file, a folder or a special file, in the program's terms.
FileError fromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return FileError::notFound;
        case EACCES:
        case EPERM:
        case EBADF: return FileError::accessDenied;
        case EROFS: return FileError::readOnlyMedium;
        case EISDIR: return FileError::isFolder;
        case ETXTBSY:
        case EBUSY:
        case EAGAIN: return FileError::busy;  // a mandatory lock, a lease
        case ENXIO:
        case ENODEV:
        case EOPNOTSUPP: return FileError::notRegular;  // a device or socket that cannot be opened
        case ELOOP: return FileError::linkLoop;
        case EEXIST: return FileError::exists;
        case EMFILE:
        case ENFILE: return FileError::tooManyOpen;
        case ENAMETOOLONG:
        case EINVAL: return FileError::invalidName;
        case ENOSPC: return FileError::noSpace;
        case EDQUOT: return FileError::quotaExceeded;
        case EFBIG: return FileError::tooLarge;
        default: return FileError::other;  // EIO, ENOMEM, EOVERFLOW, ...
    }
}

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

bool systemExists(const char* name) {
    struct stat status;
    return ::stat(name, &status) == 0;
}

FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool systemIdentify(const char* name, FileIdentity* identity) {
    struct stat status;
    if (::stat(name, &status) != 0) return false;
    *identity = identityOf(status);
    return true;
}

bool systemIdentifyOpen(FileHandle handle, FileIdentity* identity) {
    struct stat status;
    if (::fstat(descriptor(handle), &status) != 0) return false;
    *identity = identityOf(status);
    return true;
}

// Why a name could not be created although no file answered to it: a link
// that points to nothing or into a loop, or a file that another program
// made meanwhile.
FileError whyTaken(const char* name) {
    struct stat link;
    if (::lstat(name, &link) != 0 || !S_ISLNK(link.st_mode)) return FileError::exists;
    struct stat target;
    if (::stat(name, &target) == 0) return FileError::exists;  // it points to a file by now
    return errno == ELOOP ? FileError::linkLoop : FileError::danglingLink;
}

FileError systemOpen(const char* name, FileAccess access, bool createNew, FileHandle* handle) {
    // No O_CLOEXEC: the editor started later inherits the open files.
    // O_NONBLOCK: opening a FIFO never waits for its other end; it is
    // refused below, like every file that is not a regular one.
    int flags = access == FileAccess::readWrite ? O_RDWR : access == FileAccess::read ? O_RDONLY : O_WRONLY;
    flags |= O_NOCTTY | O_NONBLOCK;
    // O_EXCL creates nothing through a symbolic link, wherever it points.
    if (createNew) flags |= O_CREAT | O_EXCL;
    const int fd = retryAfterSignal([&] { return interruptibleCalls.open(name, flags, 0666); });
    if (fd < 0) {
        const int error = errno;
        return error == EEXIST && createNew ? whyTaken(name) : fromErrno(error);
    }
    struct stat status;
    FileError refusal = FileError::none;
    if (::fstat(fd, &status) != 0) {
        refusal = fromErrno(errno);
    } else if (S_ISDIR(status.st_mode)) {
        refusal = FileError::isFolder;
    } else if (!S_ISREG(status.st_mode)) {
        refusal = FileError::notRegular;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        refusal = fromErrno(errno);
    }
    if (refusal != FileError::none) {
        ::close(fd);
        return refusal;
    }
    *handle = fd;
    return FileError::none;
}

// flock, not a lock of the process (fcntl's F_SETLK): the lock belongs to
// the open file, so that the program's other descriptors, opened or closed,
// never drop it, and it is taken through a descriptor open for reading
// only as well. Advisory: only those who ask for it are kept out. A
// child that inherits the descriptor shares the lock, so none is started
// while one is held.
FileError systemLock(FileHandle handle) {
    const int locked =
        retryAfterSignal([&] { return interruptibleCalls.flock(descriptor(handle), LOCK_EX | LOCK_NB); });
    if (locked == 0) return FileError::none;
    return errno == EWOULDBLOCK ? FileError::locked : fromErrno(errno);
}

// What a read or write call did: `count` bytes moved, or none and the
// system's reason when it answered -1.
FileError transferred(ssize_t count, std::size_t* moved) {
    if (count < 0) {
        *moved = 0;
        return fromErrno(errno);
    }
    *moved = static_cast<std::size_t>(count);
    return FileError::none;
}

FileError systemRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    return transferred(retryAfterSignal([&] { return interruptibleCalls.read(descriptor(handle), buffer, size); }),
                       got);
}

FileError systemWrite(FileHandle handle, const unsigned char* bytes, std::size_t size, std::size_t* put) {
    return transferred(retryAfterSignal([&] { return interruptibleCalls.write(descriptor(handle), bytes, size); }),
                       put);
}

FileError systemTruncate(FileHandle handle, std::int64_t position) {
    struct stat status;
    if (::fstat(descriptor(handle), &status) != 0) return fromErrno(errno);
    if (status.st_size != position &&
        retryAfterSignal([&] { return interruptibleCalls.ftruncate(descriptor(handle), position); }) != 0) {
        // A descriptor open for reading only is refused with EINVAL or EBADF.
        return errno == EINVAL ? FileError::accessDenied : fromErrno(errno);
    }
    if (::lseek(descriptor(handle), position, SEEK_SET) < 0) return fromErrno(errno);
    return FileError::none;
}

FileError systemClose(FileHandle handle) {
    // Never made again: after EINTR the descriptor is gone all the same on
    // Linux.
    if (::close(descriptor(handle)) == 0) return FileError::none;
    return fromErrno(errno);
}

}  // namespace

constexpr FileCalls systemFileCallTable{systemExists, systemIdentify, systemIdentifyOpen, systemOpen, systemLock,
                                        systemRead,   systemWrite,    systemTruncate,     systemClose};

constinit FileCalls fileCalls = systemFileCallTable;

}  // namespace quorvet::platform
