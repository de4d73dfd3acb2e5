// The parts of the failure rule that raiseFailure puts together, and the
// run's end-of-run state. raiseFailure stands alone in its own file, so
// that a build for tests can link a raiseFailure of its own in its place.
#pragma once

#include "process/failure.h"

namespace quorvet::failure {

// Writes the report of `failure` to standard error, each piece at once.
void writeReport(const Failure& failure);

// The rule: the report, then the end of the run with status 1. Raised by an
// end-of-run action, the action is abandoned instead and the run ends as it
// was already ending.
[[noreturn]] void applyRule(const Failure& failure);

// The end-of-run actions, last registered first, and whether they have begun.
struct RunEnd {
    static constexpr int maxActions = 4;
    RunEndAction actions[maxActions];
    int actionCount;
    bool begun;
};
extern RunEnd runEnd;

}  // namespace quorvet::failure
