// Checks of the Windows platform layer that the whole program cannot reach,
// run under Wine by the Windows end-to-end suite. One case per start:
//   platformProbe launch <program> <file>
//       prints the interpreter's exit status as the launch passes it back;
//   platformProbe files
//       error kinds, the cut and identities on real files in the current
//       directory: prints each mismatch, exit 0 when there is none.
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

    // The cut keeps the file pointer, and leaves a file of that length alone.
    FileHandle handle = 0;
    expect(calls.open("plain.txt", FileAccess::readWrite, false, &handle) == FileError::none, "open plain.txt");
    unsigned char bytes[4];
    std::size_t got = 0;
    expect(calls.read(handle, bytes, sizeof bytes, &got) == FileError::none && got == 4, "read 4 bytes");
    expect(calls.cut(handle, 6) == FileError::none, "cut to 6");
    expect(lengthOf(handle) == 6 && pointerOf(handle) == 4, "length 6, pointer back at 4");
    expect(calls.cut(handle, 6) == FileError::none && lengthOf(handle) == 6, "cut at the length");
    std::size_t put = 0;
    expect(calls.write(handle, bytes, 2, &put) == FileError::none && put == 2 && pointerOf(handle) == 6,
           "write 2 bytes at the pointer");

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

    // A file connected for reading only refuses the cut and the write.
    expect(calls.open("readonly.txt", FileAccess::read, false, &handle) == FileError::none, "open read-only");
    const FileError cut = calls.cut(handle, 0);
    // Windows answers access denied; Wine, invalid parameter. Both end the
    // run with the same failure, as any refusal but lack of space does.
    expect(cut != FileError::none && cut != FileError::noSpace, "cut of a read-only connection is refused");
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
