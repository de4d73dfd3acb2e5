// Windows only: standard error is the STD_ERROR_HANDLE, written with
// WriteFile, so that no C runtime text mode turns LF into CR LF.
#include "platform/stderr.h"

#include <windows.h>

namespace quorvet::platform {

void writeStandardError(const char* bytes, std::size_t count) {
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE) return;
    while (count > 0) {
        const DWORD piece = static_cast<DWORD>(count < 0x40000000 ? count : 0x40000000);
        DWORD written = 0;
        if (!WriteFile(standardError, bytes, piece, &written, nullptr) || written == 0) return;
        bytes += written;
        count -= written;
    }
}

}  // namespace quorvet::platform
