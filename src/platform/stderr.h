// The process's standard error, written unbuffered and untranslated. The
// write goes through the table `standardErrorCalls`, so that tests can
// swap in a refusing call.
#pragma once

#include <cstddef>

namespace quorvet::platform {

enum class StandardErrorResult : unsigned char {
    written,  // *put bytes went out
    refused,  // no standard error, or it takes nothing more
};

struct StandardErrorCalls {
    // One write of at most `count` bytes; *put tells how many went out.
    StandardErrorResult (*write)(const char* bytes, std::size_t count, std::size_t* put);
};

// The system's own calls: the table that the system's file defines.
extern const StandardErrorCalls systemStandardErrorCallTable;

// The calls in force, set up as fileCalls is (platform/files.h).
extern StandardErrorCalls standardErrorCalls;

// The system's own calls, to restore after a test.
inline StandardErrorCalls systemStandardErrorCalls() { return systemStandardErrorCallTable; }

// Passes the bytes to standard error at once, writing again after a short
// write. Returns false when standard error refused them: what had not gone
// out is lost.
inline bool writeStandardError(const char* bytes, std::size_t count) {
    while (count > 0) {
        std::size_t put = 0;
        if (standardErrorCalls.write(bytes, count, &put) != StandardErrorResult::written || put == 0) return false;
        if (put > count) put = count;
        bytes += put;
        count -= put;
    }
    return true;
}

}  // namespace quorvet::platform
