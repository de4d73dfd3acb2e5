// The parts of the failure rule that raiseFailure puts together, and the
// run's end-of-run state. raiseFailure stands alone in its own file, so
// that a build for tests can link a raiseFailure of its own in its place.
#pragma once

#include "process/failure.h"

namespace quorvet::failure {

// Writes the report of `failure` to standard error, each piece at once.
void writeReport(const Failure& failure);

// The rule: the report, then the end of the run with status 1. Raised by
// the end-of-run action, the action is abandoned instead and endRun ends
// the process with status 1.
[[noreturn]] void applyRule(const Failure& failure);

// The end-of-run action, and whether the run's end has begun.
struct RunEnd {
    RunEndAction action;
    bool begun;
};
extern RunEnd runEnd;

}  // namespace quorvet::failure
