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
constexpr std::string_view interpreterSwitch = " /c ";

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
SystemError systemStart(char* commandLine, char*, ProcessHandle* process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information = {};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &information)) {
        const DWORD refusal = GetLastError();
        return refusal != ERROR_SUCCESS ? static_cast<SystemError>(refusal) : ERROR_GEN_FAILURE;
    }
    CloseHandle(information.hThread);
    *process = reinterpret_cast<ProcessHandle>(information.hProcess);
    return 0;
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

std::string_view editorProgram() { return "notepad"; }

// Always through the interpreter: "interpreter /c program fileName", put
// together in one piece of memory.
LaunchResult runEditor(std::string_view program, std::string_view fileName) {
    const char* comspec = processCalls.environment("COMSPEC");
    const std::size_t found = comspec != nullptr ? std::strlen(comspec) : 0;
    const std::string_view interpreter = found == 0 ? defaultInterpreter : std::string_view(comspec, found);
    // A value that does not fit with its NUL starts nothing.
    if (found >= interpreterRoom) {
        return {LaunchOutcome::interpreterNotStarted, -1, ERROR_FILENAME_EXCED_RANGE, interpreter};
    }
    const std::size_t length = interpreter.size() + interpreterSwitch.size() + program.size() + 1 + fileName.size();
    char* line = static_cast<char*>(std::malloc(length + 1));
    if (line == nullptr) return {LaunchOutcome::noMemory, -1, 0, {}};
    char* end = line;
    for (const std::string_view piece : {interpreter, interpreterSwitch, program, std::string_view(" "), fileName}) {
        std::memcpy(end, piece.data(), piece.size());
        end += piece.size();
    }
    *end = '\0';

    ProcessHandle process = 0;
    const SystemError refusal = processCalls.start(line, nullptr, &process);
    std::free(line);
    if (refusal != 0) return {LaunchOutcome::interpreterNotStarted, -1, refusal, interpreter};
    int status = -1;
    processCalls.wait(process, &status);
    return {LaunchOutcome::finished, status, 0, {}};
}

// The system's message, in a buffer of its own, without the line end that
// FormatMessage puts after it.
std::string_view describeSystemError(SystemError error) {
    static char message[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(error), 0, message, sizeof message, nullptr);
    while (length > 0 && std::strchr("\r\n ", message[length - 1]) != nullptr) --length;
    if (length == 0) return "unknown error";
    return {message, length};
}

void endProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace quorvet::platform
