// Windows only: the command interpreter named by COMSPEC (else cmd.exe),
// started with CreateProcessA and waited for; the editor is notepad.
#include "platform/process.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <windows.h>

namespace quorvet::platform {
namespace {

constexpr DWORD interpreterRoom = 261;  // 260 characters and the NUL
constexpr char defaultInterpreter[] = "cmd.exe";
constexpr char interpreterSwitch[] = " /c ";

}  // namespace

LaunchResult runThroughInterpreter(const char* command, std::size_t length) {
    char interpreter[interpreterRoom];
    const DWORD found = GetEnvironmentVariableA("COMSPEC", interpreter, interpreterRoom);
    // A value that does not fit is reported by the size it would need.
    if (found >= interpreterRoom) return {LaunchOutcome::notStarted, -1};
    if (found == 0) std::memcpy(interpreter, defaultInterpreter, sizeof defaultInterpreter);
    const std::size_t interpreterLength = std::strlen(interpreter);

    // Room for the longest interpreter, the switch, the command and the NUL.
    char* line = new (std::nothrow) char[length + 265];
    if (line == nullptr) return {LaunchOutcome::noMemory, -1};
    char* end = line;
    std::memcpy(end, interpreter, interpreterLength);
    end += interpreterLength;
    std::memcpy(end, interpreterSwitch, sizeof interpreterSwitch - 1);
    end += sizeof interpreterSwitch - 1;
    if (length > 0) std::memcpy(end, command, length);
    end[length] = '\0';

    // Only the size is set: no window, show or standard-handle settings.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    delete[] line;
    if (!started) return {LaunchOutcome::notStarted, -1};

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;  // reads as -1 should the code be unobtainable
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {LaunchOutcome::finished, static_cast<std::int32_t>(code)};
}

std::string editorCommand(std::string_view fileName) {
    std::string command = "notepad ";
    command += fileName;
    return command;
}

void endProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace quorvet::platform
