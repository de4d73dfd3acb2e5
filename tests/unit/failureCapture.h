// Catching the program's failures inside a unit test. While a test that
// derives from FailureCatchingTest runs, raiseFailure throws the failure as
// a RaisedFailure instead of reporting it and ending the process, so the
// test can look at what was raised and go on. For the tests that let a
// failure end a real process, stderrIs matches the bytes it left on
// standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "failureForTests.h"

namespace quorvet {

// A raised failure, its views copied: the text they point to may be gone
// by the time the test looks.
struct RaisedFailure {
    FailureCategory category;
    int number;
    std::string fileName;
    std::string description;
};

[[noreturn]] inline void throwRaisedFailure(const Failure& failure) {
    throw RaisedFailure{failure.category, failure.number, std::string(failure.fileName),
                        std::string(failure.description)};
}

// The fixture base of tests that catch failures: the throwing hook is in
// place from before SetUp to after TearDown, and the normal rule returns
// when the test's fixture goes.
class FailureCatchingTest : public ::testing::Test {
protected:
    FailureCatchingTest() { setFailureHook(throwRaisedFailure); }
    ~FailureCatchingTest() override { setFailureHook(nullptr); }
};

// Runs `call` and returns the failure it raised. A call that raises none
// fails the test (with what it returned, if anything) and yields a general
// failure numbered 0, which no expected failure matches.
template <typename Call>
RaisedFailure failureOf(Call call) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
            call();
            ADD_FAILURE() << "no failure was raised";
        } else {
            const auto result = call();
            ADD_FAILURE() << "no failure was raised; the call returned " << result;
        }
    } catch (const RaisedFailure& raised) {
        return raised;
    }
    return {FailureCategory::general, 0, {}, {}};
}

// What a death test expects on standard error: these bytes exactly.
inline ::testing::Matcher<const std::string&> stderrIs(const std::string& bytes) {
    return ::testing::Eq(bytes);
}

}  // namespace quorvet
