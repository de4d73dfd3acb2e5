// POSIX only: files through open/read/write/ftruncate/close. A file's
// identity is its device and inode; the existence test is stat().

// File positions and lengths are 64-bit on 32-bit systems too.
#define _FILE_OFFSET_BITS 64

#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvet::platform {
namespace {

static_assert(sizeof(off_t) == sizeof(std::int64_t));

FileError fromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return FileError::notFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
        case EBADF: return FileError::accessDenied;
        case EEXIST: return FileError::exists;
        case EMFILE:
        case ENFILE: return FileError::tooManyOpen;
        case ENAMETOOLONG:
        case EINVAL: return FileError::invalidName;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileError::noSpace;
        default: return FileError::other;
    }
}

int descriptor(FileHandle handle) { return static_cast<int>(handle); }

bool systemExists(const char* name) {
    struct stat status;
    return ::stat(name, &status) == 0;
}

bool systemIdentify(const char* name, FileIdentity* identity) {
    struct stat status;
    if (::stat(name, &status) != 0) return false;
    *identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

bool systemIdentifyOpen(FileHandle handle, FileIdentity* identity) {
    struct stat status;
    if (::fstat(descriptor(handle), &status) != 0) return false;
    *identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

FileError systemOpen(const char* name, FileAccess access, bool createNew, FileHandle* handle) {
    // No O_CLOEXEC: the editor started later inherits the open files.
    int flags = access == FileAccess::readWrite ? O_RDWR : access == FileAccess::read ? O_RDONLY : O_WRONLY;
    flags |= O_NOCTTY;
    if (createNew) flags |= O_CREAT | O_EXCL;
    int fd;
    do {
        fd = ::open(name, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fromErrno(errno);
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return FileError::accessDenied;
    }
    *handle = fd;
    return FileError::none;
}

FileError systemRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    ssize_t count;
    do {
        count = ::read(descriptor(handle), buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        *got = 0;
        return fromErrno(errno);
    }
    *got = static_cast<std::size_t>(count);
    return FileError::none;
}

FileError systemWrite(FileHandle handle, const unsigned char* bytes, std::size_t size, std::size_t* put) {
    ssize_t count;
    do {
        count = ::write(descriptor(handle), bytes, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        *put = 0;
        return fromErrno(errno);
    }
    *put = static_cast<std::size_t>(count);
    return FileError::none;
}

FileError systemCut(FileHandle handle, std::int64_t position) {
    struct stat status;
    if (::fstat(descriptor(handle), &status) != 0) return fromErrno(errno);
    if (status.st_size == position) return FileError::none;
    int result;
    do {
        result = ::ftruncate(descriptor(handle), static_cast<off_t>(position));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return FileError::none;
    // A descriptor open for reading only is refused with EINVAL or EBADF.
    return errno == EINVAL ? FileError::accessDenied : fromErrno(errno);
}

FileError systemClose(FileHandle handle) {
    // After EINTR the descriptor is gone all the same on Linux: no retry.
    return ::close(descriptor(handle)) == 0 ? FileError::none : fromErrno(errno);
}

}  // namespace

FileCalls systemFileCalls() {
    return {systemExists, systemIdentify, systemIdentifyOpen, systemOpen,
            systemRead,   systemWrite,    systemCut,          systemClose};
}

// Constant-initialised, so that a static initializer elsewhere may wrap it.
constinit FileCalls fileCalls{systemExists, systemIdentify, systemIdentifyOpen, systemOpen,
                              systemRead,   systemWrite,    systemCut,          systemClose};

}  // namespace quorvet::platform
