// Windows only: standard error is the STD_ERROR_HANDLE, written with
// WriteFile, so that no C runtime text mode turns LF into CR LF.
#include "platform/stderr.h"

#include <windows.h>

namespace quorvet::platform {
namespace {

// A missing standard handle refuses: the report is lost.
StandardErrorResult systemWrite(const char* bytes, std::size_t count, std::size_t* put) {
    *put = 0;
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return StandardErrorResult::refused;
    const DWORD piece = static_cast<DWORD>(count < 0x40000000 ? count : 0x40000000);
    DWORD written = 0;
    if (!WriteFile(standardError, bytes, piece, &written, nullptr)) return StandardErrorResult::refused;
    *put = written;
    return StandardErrorResult::written;
}

}  // namespace

StandardErrorCalls systemStandardErrorCalls() { return {systemWrite}; }

StandardErrorCalls standardErrorCalls = systemStandardErrorCalls();

}  // namespace quorvet::platform
