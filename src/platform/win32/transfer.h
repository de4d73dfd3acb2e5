// Windows only: the size of one ReadFile or WriteFile call, whose count is
// a DWORD.
#pragma once

#include <cstddef>

#include <windows.h>

namespace quorvet::platform {

// One call passes at most this many bytes (1 GiB), so that a size always
// fits a DWORD; the caller writes or reads again for the rest.
inline constexpr std::size_t largestTransfer = std::size_t{1} << 30;

inline DWORD transferSize(std::size_t size) {
    return static_cast<DWORD>(size < largestTransfer ? size : largestTransfer);
}

}  // namespace quorvet::platform
