// raiseFailure alone: nothing else may join it in this file, since a build
// for tests links a raiseFailure of its own in its place (failureRule.h).
#include "process/failure.h"
#include "process/failureRule.h"

namespace quorvet {

void raiseFailure(FailureCategory category, int number, std::string_view fileName,
                  std::string_view description) {
    failure::applyRule({category, number, fileName, description});
}

}  // namespace quorvet
