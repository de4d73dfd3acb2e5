// Windows only: files through CreateFileA, LockFileEx, ReadFile, WriteFile,
// SetEndOfFile and CloseHandle. A file's identity is its volume serial
// number and 64-bit file index; the existence test is GetFileAttributesA.
#include "platform/files.h"

#include <windows.h>

#include "platform/win32/transfer.h"

namespace quorvet::platform {
namespace {

// The system's error codes in the program's terms; any code not named
// here is `other`.
FileError lastError() {
    const DWORD error = GetLastError();
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return FileError::notFound;
        case ERROR_TOO_MANY_OPEN_FILES: return FileError::tooManyOpen;
        case ERROR_ACCESS_DENIED: return FileError::accessDenied;
        case ERROR_WRITE_PROTECT: return FileError::readOnlyMedium;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return FileError::busy;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL: return FileError::noSpace;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return FileError::exists;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME: return FileError::invalidName;
        default: break;
    }
    // A device that refuses: from a bad unit, a drive that is not ready or
    // a CRC, seek, read or write fault up to a general failure, and from
    // the wrong disk (and the unnamed code after it) up to an exceeded
    // sharing buffer.
    const bool deviceRefusal = (error >= ERROR_BAD_UNIT && error <= ERROR_GEN_FAILURE) ||
                               (error >= ERROR_WRONG_DISK && error <= ERROR_SHARING_BUFFER_EXCEEDED);
    return deviceRefusal ? FileError::accessDenied : FileError::other;
}

HANDLE systemHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

bool systemExists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

bool systemIdentifyOpen(FileHandle handle, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(systemHandle(handle), &information)) return false;
    *identity = identityOf(information);
    return true;
}

bool systemIdentify(const char* name, FileIdentity* identity) {
    // No access at all, so that no other program's sharing can refuse it.
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = systemIdentifyOpen(reinterpret_cast<FileHandle>(handle), identity);
    CloseHandle(handle);
    return known;
}

FileError systemOpen(const char* name, FileAccess access, bool createNew, FileHandle* handle) {
    const DWORD desired = access == FileAccess::readWrite ? GENERIC_READ | GENERIC_WRITE
                          : access == FileAccess::read    ? GENERIC_READ
                                                          : GENERIC_WRITE;
    // Inheritable, so that the editor started later holds the files too.
    SECURITY_ATTRIBUTES security = {};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = nullptr;
    security.bInheritHandle = TRUE;
    // A directory needs FILE_FLAG_BACKUP_SEMANTICS to be opened; without it
    // the system refuses with access denied, and the program says why.
    HANDLE opened = CreateFileA(name, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                                createNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const FileError error = lastError();
        const DWORD attributes = GetFileAttributesA(name);
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return error == FileError::accessDenied && folder ? FileError::isFolder : error;
    }
    *handle = reinterpret_cast<FileHandle>(opened);
    return FileError::none;
}

// The program's lock is one byte at 2^62, far beyond the end of any
// report: Windows keeps every other handle from reading or writing a
// locked range, and none ever reaches that one.
OVERLAPPED lockedRange() {
    OVERLAPPED range = {};
    range.Offset = 0;
    range.OffsetHigh = 0x40000000;
    return range;
}

FileError systemLock(FileHandle handle) {
    OVERLAPPED range = lockedRange();
    if (LockFileEx(systemHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        return FileError::none;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION ? FileError::locked : lastError();
}

// What a ReadFile or WriteFile call did: `count` bytes moved when it
// succeeded, none and the system's reason when it failed.
FileError transferred(BOOL succeeded, DWORD count, std::size_t* moved) {
    *moved = succeeded ? count : 0;
    return succeeded ? FileError::none : lastError();
}

FileError systemRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    DWORD count = 0;
    const BOOL succeeded = ReadFile(systemHandle(handle), buffer, transferSize(size), &count, nullptr);
    return transferred(succeeded, count, got);
}

FileError systemWrite(FileHandle handle, const unsigned char* bytes, std::size_t size, std::size_t* put) {
    DWORD count = 0;
    const BOOL succeeded = WriteFile(systemHandle(handle), bytes, transferSize(size), &count, nullptr);
    return transferred(succeeded, count, put);
}

FileError systemTruncate(FileHandle handle, std::int64_t position) {
    HANDLE file = systemHandle(handle);
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) return lastError();
    LARGE_INTEGER target;
    target.QuadPart = position;
    if (!SetFilePointerEx(file, target, nullptr, FILE_BEGIN)) return lastError();
    if (length.QuadPart != position && !SetEndOfFile(file)) return lastError();
    return FileError::none;
}

// The program's lock, where this handle holds it, is given back first:
// Windows frees the locks of a closed handle only when it gets round to
// it, and the next run must find the file free at once. Where the handle
// holds none, the unlock is refused and changes nothing.
FileError systemClose(FileHandle handle) {
    OVERLAPPED range = lockedRange();
    UnlockFileEx(systemHandle(handle), 0, 1, 0, &range);
    return CloseHandle(systemHandle(handle)) ? FileError::none : lastError();
}

}  // namespace

constexpr FileCalls systemFileCallTable{systemExists, systemIdentify, systemIdentifyOpen, systemOpen, systemLock,
                                        systemRead,   systemWrite,    systemTruncate,     systemClose};

constinit FileCalls fileCalls = systemFileCallTable;

}  // namespace quorvet::platform
