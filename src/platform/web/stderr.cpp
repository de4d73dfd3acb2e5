// Web only: standard error is a byte string that the page shows after the
// run, exactly as the program wrote it.
#include "platform/stderr.h"

#include <string>

#include "platform/web/memory.h"

namespace quorvet::platform {
namespace {

std::string written;

StandardErrorResult memoryWrite(const char* bytes, std::size_t count, std::size_t* put) {
    written.append(bytes, count);
    *put = count;
    return StandardErrorResult::written;
}

}  // namespace

constexpr StandardErrorCalls systemStandardErrorCallTable{memoryWrite};

constinit StandardErrorCalls standardErrorCalls = systemStandardErrorCallTable;

namespace web {
std::string& standardErrorBytes() { return written; }
}  // namespace web

}  // namespace quorvet::platform
