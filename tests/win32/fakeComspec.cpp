// A stand-in for the command interpreter, for the Windows end-to-end tests.
// quorvet starts it as "<this program> /c <command>". It appends its whole
// command line and an LF to the file named by FAKE_COMSPEC_LOG, then:
// - for "notepad quorvet.ent", copies the file named by FAKE_COMSPEC_SUPPLY
//   (when set) over quorvet.ent, as a user who types the parameters would;
// - for "notepad quorvet.txt", copies quorvet.txt to FAKE_COMSPEC_REPORT_COPY
//   (when set), so the test sees what was on disk when the editor started,
//   and logs the line "  quorvet.ent: inherited, shared" when it holds an
//   inherited handle to the parameter file (still connected in quorvet) and
//   can open that file for reading and writing itself; "  quorvet.ent:" with
//   only what holds, or nothing, otherwise.
// It exits with the 32-bit status in FAKE_COMSPEC_STATUS (default 0); when it
// cannot open its log, it says so on standard error and exits with 90.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

std::string variable(const char* name) {
    char value[32768];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void appendLine(const std::string& fileName, const char* text) {
    HANDLE log = CreateFileA(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        // quorvet ignores the exit status: say it where the test looks.
        const std::string why = "fakeComspec: cannot open " + fileName + ", error " + std::to_string(GetLastError()) + "\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), why.data(), static_cast<DWORD>(why.size()), &written, nullptr);
        ExitProcess(90);
    }
    std::string line = text;
    line += '\n';
    DWORD written = 0;
    WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(log);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Looks through this process's handle values for one open on the file.
bool inheritsHandleTo(const char* name) {
    HANDLE own = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION target;
    if (own == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(own, &target)) return false;
    bool found = false;
    for (std::uintptr_t value = 4; value < 0x10000 && !found; value += 4) {
        HANDLE candidate = reinterpret_cast<HANDLE>(value);
        BY_HANDLE_FILE_INFORMATION information;
        found = candidate != own && GetFileType(candidate) == FILE_TYPE_DISK &&
                GetFileInformationByHandle(candidate, &information) && sameFile(information, target);
    }
    CloseHandle(own);
    return found;
}

bool sharedForReadingAndWriting(const char* name) {
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

void copy(const std::string& from, const std::string& to) {
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) ExitProcess(91);
}

}  // namespace

int main() {
    const char* line = GetCommandLineA();
    const std::string log = variable("FAKE_COMSPEC_LOG");
    if (!log.empty()) appendLine(log, line);

    const char* afterSwitch = std::strstr(line, " /c ");
    const std::string command = afterSwitch != nullptr ? afterSwitch + 4 : "";
    const std::string supply = variable("FAKE_COMSPEC_SUPPLY");
    const std::string reportCopy = variable("FAKE_COMSPEC_REPORT_COPY");
    if (command == "notepad quorvet.ent" && !supply.empty()) copy(supply, "quorvet.ent");
    if (command == "notepad quorvet.txt") {
        if (!reportCopy.empty()) copy("quorvet.txt", reportCopy);
        std::string note = "  quorvet.ent:";
        if (inheritsHandleTo("quorvet.ent")) note += " inherited,";
        if (sharedForReadingAndWriting("quorvet.ent")) note += " shared";
        if (!log.empty()) appendLine(log, note.c_str());
    }

    const std::string status = variable("FAKE_COMSPEC_STATUS");
    ExitProcess(static_cast<UINT>(std::strtoul(status.c_str(), nullptr, 10)));
}
