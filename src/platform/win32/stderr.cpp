// Windows only: standard error is the STD_ERROR_HANDLE, written with
// WriteFile, so that no C runtime text mode turns LF into CR LF.
#include "platform/stderr.h"

#include <windows.h>

#include "platform/win32/transfer.h"

namespace quorvet::platform {
namespace {

// A missing standard handle refuses: the report is lost.
StandardErrorResult systemWrite(const char* bytes, std::size_t count, std::size_t* put) {
    *put = 0;
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return StandardErrorResult::refused;
    DWORD written = 0;
    if (!WriteFile(standardError, bytes, transferSize(count), &written, nullptr)) return StandardErrorResult::refused;
    *put = written;
    return StandardErrorResult::written;
}

}  // namespace

constexpr StandardErrorCalls systemStandardErrorCallTable{systemWrite};

constinit StandardErrorCalls standardErrorCalls = systemStandardErrorCallTable;

}  // namespace quorvet::platform
