// The process's standard error, written unbuffered and untranslated.
#pragma once

#include <cstddef>

namespace quorvet::platform {

// Passes the bytes to standard error at once; the result is ignored.
void writeStandardError(const char* bytes, std::size_t count);

}  // namespace quorvet::platform
