// Files as the operating system offers them: open with a chosen access,
// lock, read, write, truncate, close and identify. Every call goes through
// the table `fileCalls`, so that tests can swap in a failing call and watch
// how the program reacts to a full disk or a refused write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvet::platform {

// Why the system refused a file operation, in portable terms. The failure
// numbers that a user sees are chosen from these in portable code.
enum class FileError : std::uint8_t {
    none,
    notFound,      // the file or a folder of its path does not exist
    accessDenied,  // permissions, sharing or lock
    exists,        // the file to be created exists by now
    tooManyOpen,   // no handle left for the process or the system
    invalidName,   // the name or a parameter is invalid
    noSpace,       // the medium is full: no space for the data or a new file
    other,         // any other refusal
    isFolder,      // a folder has that name
    notRegular,    // a pipe, socket or device has that name
    danglingLink,  // a symbolic link of that name points to nothing
    linkLoop,      // a symbolic link of that name leads round in a loop
    readOnlyMedium,  // the medium or file system is read-only
    busy,          // the system itself uses the file
    quotaExceeded,   // the user's disk quota is used up
    tooLarge,      // the file may grow no further (the process's file-size limit)
    locked,        // another open file holds the program's lock on this file
};
enum class FileAccess : std::uint8_t { readWrite, read, write };

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;

// What makes two names the same file: device and inode on POSIX, volume
// serial number and file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

struct FileCalls {
    // True when the system knows a file (or directory) of this name.
    bool (*exists)(const char* name);
    // The identity of the named file; false when it cannot be obtained.
    bool (*identify)(const char* name, FileIdentity* identity);
    // The identity of an open file; false when it cannot be obtained.
    bool (*identifyOpen)(FileHandle handle, FileIdentity* identity);
    // Opens an existing file, or creates a new one (failing with `exists`
    // when the name is taken by then; never through a link). Shared for
    // reading and writing with other programs, inherited by child
    // processes. Only a regular file is opened: a folder is refused with
    // `isFolder`, a pipe, socket or device with `notRegular`, and opening
    // never waits for another program.
    FileError (*open)(const char* name, FileAccess access, bool createNew, FileHandle* handle);
    // Takes the program's own lock on an open file, without waiting:
    // `locked` while another open file holds it, in this process or any
    // other. Held until the handle is closed or the process ends in any
    // way; it creates no file and hinders no read or write, neither the
    // program's nor any other program's.
    FileError (*lock)(FileHandle handle);
    // One read of at most `size` bytes at the file pointer; *got = 0 at the end.
    FileError (*read)(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got);
    // One write at the file pointer; *put tells how many bytes went in.
    FileError (*write)(FileHandle handle, const unsigned char* bytes, std::size_t size,
                       std::size_t* put);
    // Truncates the file to `position` unless it already has that length,
    // and puts the file pointer there, so that the next write goes on from
    // the new end.
    FileError (*truncate)(FileHandle handle, std::int64_t position);
    FileError (*close)(FileHandle handle);
};

// The system's own calls: the table that the system's file defines.
extern const FileCalls systemFileCallTable;

// The calls in force; the system's own unless a test has replaced some.
// Constant-initialised from the table above, so that a static
// initializer elsewhere may wrap it. The process and standard-error
// tables (process.h, stderr.h) are set up the same way, and in all three
// a call that a signal interrupts is made again by the system's side: no
// call answers that it was interrupted.
extern FileCalls fileCalls;

// The system's own calls, to restore after a test.
inline FileCalls systemFileCalls() { return systemFileCallTable; }

}  // namespace quorvet::platform
