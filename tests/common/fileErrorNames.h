// The portable file errors by name, as the test helpers read and print them.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "platform/files.h"

namespace quorvet::testing {

// Indexed by FileError.
inline constexpr std::string_view fileErrorNames[] = {
    "none",         "notFound",   "accessDenied", "exists",         "tooManyOpen", "invalidName",
    "noSpace",      "other",      "isFolder",     "notRegular",     "danglingLink", "linkLoop",
    "readOnlyMedium", "busy",     "quotaExceeded", "tooLarge",    "locked"};
static_assert(std::size(fileErrorNames) == static_cast<std::size_t>(platform::FileError::locked) + 1);

inline std::string_view fileErrorName(platform::FileError error) {
    return fileErrorNames[static_cast<std::size_t>(error)];
}

}  // namespace quorvet::testing
