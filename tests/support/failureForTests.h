// For the tests, fuzzers and the fault injector only (the library
// quorvet_test_support, which the program does not link): a failure hook, the
// run-end flag and the report's bytes as a string.
#pragma once

#include <cstddef>
#include <string_view>

#include "process/failure.h"

namespace quorvet {

// While a hook is set, raiseFailure hands it the failure instead of
// reporting it and ending the run. The hook must not return (it throws,
// say); null restores the program's rule. Programs that link this library
// get its raiseFailure in place of the program's own.
using FailureHook = void (*)(const Failure& failure);
void setFailureHook(FailureHook hook);

// True once the end-of-run actions have begun.
bool endingRun();

// The exact bytes of the report for `failure`, as written to standard
// error, cut to `size`.
std::string_view formatFailureReport(const Failure& failure, char* buffer, std::size_t size);

}  // namespace quorvet
