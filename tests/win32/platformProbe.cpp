// Checks of the Windows platform layer that the whole program cannot reach,
// run under Wine by the Windows end-to-end suite. One case per start:
//   platformProbe launch <program> <file>
//       prints the interpreter's exit status as the launch passes it back;
//   platformProbe files
//       error kinds, the truncation, the lock and identities on real files
//       in the current directory: prints each mismatch, exit 0 when there
//       is none.
#include <cstdio>
#include <cstring>
#include <string>

#include "fileErrorNames.h"
#include "platform/files.h"
#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

using namespace quorvet::platform;

int failures = 0;

void expect(bool holds, const char* what) {
    if (!holds) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

const char* kindName(FileError error) { return quorvet::testing::fileErrorName(error).data(); }

void makeFile(const char* name, const char* text) {
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

std::int64_t pointerOf(FileHandle handle) {
    LARGE_INTEGER none = {};
    LARGE_INTEGER position = {};
    SetFilePointerEx(reinterpret_cast<HANDLE>(handle), none, &position, FILE_CURRENT);
    return position.QuadPart;
}

std::int64_t lengthOf(FileHandle handle) {
    LARGE_INTEGER length = {};
    GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &length);
    return length.QuadPart;
}

int files() {
    const FileCalls calls = systemFileCalls();
    makeFile("plain.txt", "0123456789");
    makeFile("readonly.txt", "contents");
    SetFileAttributesA("readonly.txt", FILE_ATTRIBUTE_READONLY);
    CreateDirectoryA("folder", nullptr);
    const bool linked = CreateHardLinkA("link.txt", "plain.txt", nullptr) != 0;

    struct OpenCase {
        const char* name;
        FileAccess access;
        bool createNew;
        FileError expected;
    };
    const OpenCase cases[] = {
        {"missing.txt", FileAccess::readWrite, false, FileError::notFound},
        {"nowhere\\missing.txt", FileAccess::readWrite, true, FileError::notFound},
        {"plain.txt", FileAccess::readWrite, true, FileError::exists},
        {"folder", FileAccess::readWrite, false, FileError::isFolder},
        {"folder", FileAccess::read, false, FileError::isFolder},
        {"readonly.txt", FileAccess::readWrite, false, FileError::accessDenied},
        {"readonly.txt", FileAccess::read, false, FileError::none},
        {"bad<name.txt", FileAccess::readWrite, true, FileError::invalidName},
        {"plain.txt", FileAccess::write, false, FileError::none},
    };
    for (const OpenCase& c : cases) {
        FileHandle handle = 0;
        const FileError error = calls.open(c.name, c.access, c.createNew, &handle);
        if (error != c.expected) {
            std::printf("failed: open %s gave %s, not %s\n", c.name, kindName(error), kindName(c.expected));
            ++failures;
        }
        if (error == FileError::none) calls.close(handle);
    }
    expect(calls.exists("plain.txt") && calls.exists("folder") && !calls.exists("missing.txt"), "exists");

    // The truncation puts the file pointer at the new end, and leaves a
    // file of that length alone.
    FileHandle handle = 0;
    expect(calls.open("plain.txt", FileAccess::readWrite, false, &handle) == FileError::none, "open plain.txt");
    unsigned char bytes[4];
    std::size_t got = 0;
    expect(calls.read(handle, bytes, sizeof bytes, &got) == FileError::none && got == 4, "read 4 bytes");
    expect(calls.truncate(handle, 2) == FileError::none, "truncate to 2");
    expect(lengthOf(handle) == 2 && pointerOf(handle) == 2, "length 2, pointer at 2");
    std::size_t put = 0;
    expect(calls.write(handle, bytes, 2, &put) == FileError::none && put == 2 && pointerOf(handle) == 4,
           "write 2 bytes at the pointer");
    expect(calls.truncate(handle, 4) == FileError::none && lengthOf(handle) == 4 && pointerOf(handle) == 4,
           "truncate at the length");

    // The lock: another handle, by the file's name or by a link, finds it
    // taken, and still reads and writes the file; closing gives it back.
    expect(calls.lock(handle) == FileError::none, "lock plain.txt");
    FileHandle second = 0;
    const char* again = linked ? "link.txt" : "plain.txt";
    expect(calls.open(again, FileAccess::readWrite, false, &second) == FileError::none, "open the file again");
    expect(calls.lock(second) == FileError::locked, "the lock is taken for another handle");
    unsigned char head[2] = {};
    expect(calls.read(second, head, sizeof head, &got) == FileError::none && got == 2 && head[0] == '0' &&
               head[1] == '1',
           "another handle reads the locked file");
    expect(calls.write(second, bytes, 2, &put) == FileError::none && put == 2 && lengthOf(second) == 4,
           "another handle writes the locked file");

    // Identities: the same file under two names, the same file open and closed.
    FileIdentity open{};
    FileIdentity byName{};
    FileIdentity byLink{};
    FileIdentity other{};
    expect(calls.identifyOpen(handle, &open), "identify the open file");
    expect(calls.identify("plain.txt", &byName), "identify plain.txt");
    expect(calls.identify("readonly.txt", &other), "identify readonly.txt");
    expect(open.volume == byName.volume && open.index == byName.index, "open and named identities agree");
    expect(other.index != byName.index, "two files, two identities");
    expect(linked && calls.identify("link.txt", &byLink) && byLink.index == byName.index &&
               byLink.volume == byName.volume,
           "a hard link has its target's identity");
    expect(!calls.identify("missing.txt", &other), "no identity for a missing file");
    calls.close(handle);
    expect(calls.lock(second) == FileError::none, "the lock is given back when its handle is closed");
    calls.close(second);

    // A file connected for reading only refuses the truncation and the
    // write, and takes the lock all the same.
    expect(calls.open("readonly.txt", FileAccess::read, false, &handle) == FileError::none, "open read-only");
    expect(calls.lock(handle) == FileError::none, "lock a file connected for reading only");
    const FileError truncated = calls.truncate(handle, 0);
    // Windows answers access denied; Wine, invalid parameter. Both end the
    // run with the same failure, as any refusal but lack of space does.
    expect(truncated != FileError::none && truncated != FileError::noSpace,
           "truncation of a read-only connection is refused");
    const FileError write = calls.write(handle, bytes, 1, &put);
    expect(write == FileError::accessDenied && put == 0, "write on a read-only connection is access denied");
    calls.close(handle);
    SetFileAttributesA("readonly.txt", FILE_ATTRIBUTE_NORMAL);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "launch" && argc == 4) {
        std::printf("%d\n", quorvet::platform::runEditor(argv[2], argv[3]).status);
        return 0;
    }
    if (mode == "files") return files();
    std::puts("usage: platformProbe launch|files ...");
    return 3;
}
