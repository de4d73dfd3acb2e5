// Windows only: the command interpreter named by COMSPEC (else cmd.exe),
// started with CreateProcessA and waited for; the editor is notepad.
#include "platform/process.h"

#include <cstdint>
#include <cstring>
#include <cstdlib>

#include <windows.h>

namespace quorvet::platform {
namespace {

constexpr std::size_t longestInterpreter = 260;  // characters of a COMSPEC value that is used
constexpr std::size_t interpreterRoom = longestInterpreter + 1;  // and its NUL
constexpr char defaultInterpreter[] = "cmd.exe";
constexpr char interpreterSwitch[] = " /c ";
constexpr std::size_t switchLength = sizeof interpreterSwitch - 1;
// Besides the command: the longest interpreter, the switch and the NUL.
constexpr std::size_t lineRoomBesidesCommand = longestInterpreter + switchLength + 1;

// The largest value the system keeps for a variable, and its NUL.
char environmentValue[32768];

const char* systemEnvironment(const char* name) {
    SetLastError(ERROR_SUCCESS);
    const DWORD found = GetEnvironmentVariableA(name, environmentValue, sizeof environmentValue);
    if (found >= sizeof environmentValue) return nullptr;
    if (found == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    environmentValue[found] = '\0';
    return environmentValue;
}

// Only the size of the start-up information is set: no window, show or
// standard-handle settings. Handles are inherited, so the interpreter holds
// the open files too.
// No program is started directly here: `argument` is always null.
ProcessError systemStart(char* commandLine, char*, ProcessHandle* process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information = {};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &information)) {
        return ProcessError::other;
    }
    CloseHandle(information.hThread);
    *process = reinterpret_cast<ProcessHandle>(information.hProcess);
    return ProcessError::none;
}

// The exit code reads as -1 should it be unobtainable.
ProcessError systemWait(ProcessHandle process, int* status) {
    HANDLE handle = reinterpret_cast<HANDLE>(process);
    const bool ended = WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(handle, &code);
    CloseHandle(handle);
    *status = static_cast<std::int32_t>(code);
    return ended ? ProcessError::none : ProcessError::other;
}

}  // namespace

constexpr ProcessCalls systemProcessCallTable{systemEnvironment, systemStart, systemWait};

constinit ProcessCalls processCalls = systemProcessCallTable;

// A missing standard handle needs nothing here: files never take its place.
void prepareProcess() {}

LaunchResult runThroughInterpreter(const char* command, std::size_t length) {
    const char* comspec = processCalls.environment("COMSPEC");
    const std::size_t found = comspec != nullptr ? std::strlen(comspec) : 0;
    // A value that does not fit with its NUL starts nothing.
    if (found >= interpreterRoom) return {LaunchOutcome::notStarted, -1};
    const char* interpreter = found == 0 ? defaultInterpreter : comspec;
    const std::size_t interpreterLength = std::strlen(interpreter);

    char* line = static_cast<char*>(std::malloc(length + lineRoomBesidesCommand));
    if (line == nullptr) return {LaunchOutcome::noMemory, -1};
    char* end = line;
    std::memcpy(end, interpreter, interpreterLength);
    end += interpreterLength;
    std::memcpy(end, interpreterSwitch, switchLength);
    end += switchLength;
    if (length > 0) std::memcpy(end, command, length);
    end[length] = '\0';

    ProcessHandle process = 0;
    const bool started = processCalls.start(line, nullptr, &process) == ProcessError::none;
    std::free(line);
    if (!started) return {LaunchOutcome::notStarted, -1};
    int status = -1;
    processCalls.wait(process, &status);
    return {LaunchOutcome::finished, status};
}

std::string_view editorProgram() { return "notepad"; }

// Always through the interpreter, as "notepad fileName": the command is
// put together in room of its own, which no allocation can refuse.
LaunchResult runEditor(std::string_view program, std::string_view fileName) {
    char command[longestCommand];
    const std::size_t length = program.size() + 1 + fileName.size();
    if (length > sizeof command) return {LaunchOutcome::notStarted, -1};
    std::memcpy(command, program.data(), program.size());
    command[program.size()] = ' ';
    std::memcpy(command + program.size() + 1, fileName.data(), fileName.size());
    return runThroughInterpreter(command, length);
}

void endProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace quorvet::platform
