// The failure seam of the tests: this raiseFailure takes the place of the
// program's own (process/raiseFailure.cpp), since an object file linked
// into a program comes before the library's member of the same name.
#include "failureForTests.h"

#include <cstring>
#include <exception>

#include "platform/stderr.h"
#include "process/failureRule.h"

namespace quorvet {
namespace {

FailureHook failureHook = nullptr;

// Where formatFailureReport collects the report's pieces.
struct Collected {
    char* buffer;
    std::size_t size;
    std::size_t length;
};
Collected* collecting = nullptr;

platform::StandardErrorResult collect(const char* bytes, std::size_t count, std::size_t* put) {
    Collected& into = *collecting;
    const std::size_t space = into.size - into.length;
    const std::size_t n = count < space ? count : space;
    std::memcpy(into.buffer + into.length, bytes, n);
    into.length += n;
    *put = count;  // the rest of a piece beyond the buffer is dropped, not refused
    return platform::StandardErrorResult::written;
}

}  // namespace

void raiseFailure(FailureCategory category, int number, std::string_view fileName,
                  std::string_view description) {
    const Failure raised{category, number, fileName, description};
    if (failureHook != nullptr) {
        failureHook(raised);
        std::terminate();  // a hook must not return
    }
    failure::applyRule(raised);
}

void setFailureHook(FailureHook hook) { failureHook = hook; }

bool endingRun() { return failure::runEnd.begun; }

std::string_view formatFailureReport(const Failure& failure, char* buffer, std::size_t size) {
    Collected into{buffer, size, 0};
    const platform::StandardErrorCalls saved = platform::standardErrorCalls;
    collecting = &into;
    platform::standardErrorCalls.write = collect;
    failure::writeReport(failure);
    platform::standardErrorCalls = saved;
    collecting = nullptr;
    return {buffer, into.length};
}

}  // namespace quorvet
