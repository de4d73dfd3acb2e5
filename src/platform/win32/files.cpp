// Windows only: files through CreateFileA, ReadFile, WriteFile,
// SetEndOfFile and CloseHandle. A file's identity is its volume serial
// number and 64-bit file index; the existence test is GetFileAttributesA.
#include "platform/files.h"

#include <windows.h>

namespace quorvet::platform {
namespace {

// System error numbers, as ranges, and what they mean to the program. A
// number found in no range is `other`.
struct ErrorRange {
    DWORD first;
    DWORD last;
    FileError meaning;
};

constexpr ErrorRange errorTable[] = {
    {2, 3, FileError::notFound},         // file not found, path not found
    {4, 4, FileError::tooManyOpen},      // too many open files
    {5, 5, FileError::accessDenied},     // access denied
    {19, 19, FileError::readOnlyMedium}, // write-protected medium
    {20, 31, FileError::accessDenied},   // a device that is not ready, ...
    {32, 33, FileError::busy},           // sharing and lock violations
    {34, 36, FileError::accessDenied},   // wrong disk, sharing buffer exceeded, ...
    {39, 39, FileError::noSpace},        // disk full (handle)
    {80, 80, FileError::exists},         // file exists
    {87, 87, FileError::invalidName},    // invalid parameter
    {112, 112, FileError::noSpace},      // disk full
    {123, 123, FileError::invalidName},  // invalid name
    {183, 183, FileError::exists},       // already exists
};

FileError lastError() {
    const DWORD error = GetLastError();
    for (const ErrorRange& range : errorTable) {
        if (error >= range.first && error <= range.last) return range.meaning;
    }
    return FileError::other;
}

HANDLE systemHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// One call passes at most this many bytes, so that a size always fits a DWORD.
constexpr std::size_t largestTransfer = 0x40000000;

DWORD transferSize(std::size_t size) {
    return static_cast<DWORD>(size < largestTransfer ? size : largestTransfer);
}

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

FileError systemRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    DWORD count = 0;
    if (!ReadFile(systemHandle(handle), buffer, transferSize(size), &count, nullptr)) {
        *got = 0;
        return lastError();
    }
    *got = count;
    return FileError::none;
}

FileError systemWrite(FileHandle handle, const unsigned char* bytes, std::size_t size, std::size_t* put) {
    DWORD count = 0;
    if (!WriteFile(systemHandle(handle), bytes, transferSize(size), &count, nullptr)) {
        *put = 0;
        return lastError();
    }
    *put = count;
    return FileError::none;
}

FileError systemCut(FileHandle handle, std::int64_t position) {
    HANDLE file = systemHandle(handle);
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) return lastError();
    if (length.QuadPart == position) return FileError::none;

    LARGE_INTEGER none = {};
    LARGE_INTEGER current;
    if (!SetFilePointerEx(file, none, &current, FILE_CURRENT)) return lastError();
    LARGE_INTEGER target;
    target.QuadPart = position;
    if (!SetFilePointerEx(file, target, nullptr, FILE_BEGIN)) return lastError();
    FileError result = FileError::none;
    if (!SetEndOfFile(file)) result = lastError();
    SetFilePointerEx(file, current, nullptr, FILE_BEGIN);
    return result;
}

FileError systemClose(FileHandle handle) {
    return CloseHandle(systemHandle(handle)) ? FileError::none : lastError();
}

}  // namespace

FileCalls systemFileCalls() {
    return {systemExists, systemIdentify, systemIdentifyOpen, systemOpen,
            systemRead,   systemWrite,    systemCut,          systemClose};
}

FileCalls fileCalls = systemFileCalls();

}  // namespace quorvet::platform
