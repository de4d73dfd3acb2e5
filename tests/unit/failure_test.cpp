/*
 * Pins failure reports down to the byte, first as text formatted into a buffer, then as what a
 * finished process leaves on standard error. One table of reports feeds both checks, so the
 * formatter and the raising path cannot drift apart. The death tests run their statement in a
 * child process, so an action registered there, or a run that ends there, leaves the parent's
 * state alone. The last tests follow the action registered for the end of a run: when it runs,
 * what it sees, and what its own failure does to the exit status.
 */
#include "process/failure.h"

#include <gtest/gtest.h>

#include <string>

#include "failureCapture.h"
#include "failureTable.h"
#include "platform/stderr.h"
#include "process/failureNumbers.h"

namespace {

using namespace quorvet;

struct ReportCase {
    Failure failure;
    std::string report;
};

// The letter is M for math and F otherwise. File categories add the operation with the file name
// in parentheses, math adds a bare MATH, and general adds nothing. An empty description leaves a
// blank line where the "- " line would stand.
const ReportCase reportCases[] = {
    {{FailureCategory::open, 6414, "quorvet.txt", "access denied"},
     "\r\nrun-time error F6414: OPEN(quorvet.txt)\r\n- access denied\r\n"},
    {{FailureCategory::open, 6416, "quorvet.ent", ""},
     "\r\nrun-time error F6416: OPEN(quorvet.ent)\r\n\r\n"},
    {{FailureCategory::read, 6501, "quorvet.ent", "end of file"},
     "\r\nrun-time error F6501: READ(quorvet.ent)\r\n- end of file\r\n"},
    {{FailureCategory::read, 6103, "quorvet.ent", ""},
     "\r\nrun-time error F6103: READ(quorvet.ent)\r\n\r\n"},
    {{FailureCategory::write, 6422, "quorvet.txt", "disk full"},
     "\r\nrun-time error F6422: WRITE(quorvet.txt)\r\n- disk full\r\n"},
    {{FailureCategory::write, 6421, "quorvet.txt", ""},
     "\r\nrun-time error F6421: WRITE(quorvet.txt)\r\n\r\n"},
    {{FailureCategory::close, 6421, "quorvet.txt", "write refused"},
     "\r\nrun-time error F6421: CLOSE(quorvet.txt)\r\n- write refused\r\n"},
    {{FailureCategory::close, 6422, "quorvet.txt", ""},
     "\r\nrun-time error F6422: CLOSE(quorvet.txt)\r\n\r\n"},
    {{FailureCategory::math, 6103, "", "floating-point error: divide by zero"},
     "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
    {{FailureCategory::math, 6201, "", "sqrt: DOMAIN error"},
     "\r\nrun-time error M6201: MATH\r\n- sqrt: DOMAIN error\r\n"},
    {{FailureCategory::general, 6700, "", "no memory"},
     "\r\nrun-time error F6700\r\n- no memory\r\n"},
};

TEST(FailureReport, FormatsEveryCategoryByteForByte) {
    char buffer[200];
    for (const ReportCase& c : reportCases) {
        EXPECT_EQ(std::string(formatFailureReport(c.failure, buffer, sizeof buffer)), c.report);
    }
    // A short buffer keeps the report's beginning.
    EXPECT_EQ(std::string(formatFailureReport(reportCases[0].failure, buffer, 10)),
              reportCases[0].report.substr(0, 10));
}

// Every file and memory failure that the program describes with its own
// words says what the user must read.
TEST(FailureReport, FileAndMemoryFailuresHaveTheUsersDescriptions) {
    int described = 0;
    for (const userWords::FailureWords& row : userWords::rows()) {
        // Math rows and rows with a cause are left out, because describe is given a number alone.
        if (row.category == "math" || !row.cause.empty()) continue;
        // Dropping the first letter turns F6501 into the number 6501.
        EXPECT_EQ(failure::describe(std::stoi(row.failure.substr(1))), row.description) << row.failure;
        ++described;
    }
    // The count catches a table that lost rows, which the loop alone would pass over silently.
    EXPECT_EQ(described, 22);  // 6100-6103, 6302, 6303, 6500-6504, 6412-6418, 6421, 6422, 6700, 6772
}

TEST(FailureDeathTest, RaisedFailureWritesItsReportAndEndsWithStatusOne) {
    for (const ReportCase& c : reportCases) {
        SCOPED_TRACE(c.report);
        const Failure& f = c.failure;
        EXPECT_EXIT(raiseFailure(f.category, f.number, f.fileName, f.description),
                    testing::ExitedWithCode(1), stderrIs(c.report));
    }
}

// Only the number is passed in here, so the description has to come from the program's own lookup,
// and the expected text from the separate table of user words.
TEST(FailureDeathTest, FileAndGeneralFailuresUseTheProgramsDescriptions) {
    EXPECT_EXIT(raiseFileFailure(FailureCategory::read, failure::endOfFile, "quorvet.ent"),
                testing::ExitedWithCode(1), stderrIs(userWords::reportOf("F6501", "READ", "quorvet.ent")));
    EXPECT_EXIT(raiseFileFailure(FailureCategory::close, failure::noSpace, "quorvet.txt"),
                testing::ExitedWithCode(1), stderrIs(userWords::reportOf("F6422", "CLOSE", "quorvet.txt")));
    EXPECT_EXIT(raiseGeneralFailure(failure::noMemoryForCommand), testing::ExitedWithCode(1),
                stderrIs(userWords::reportOf("F6772")));
}

// Adds no line end, so that the expected strings show exactly which actions ran and in what order.
void say(const char* text) {
    platform::writeStandardError(text, std::char_traits<char>::length(text));
}

// Each action writes its letter, in capitals once the run is ending.
void actionA() { say(endingRun() ? "A" : "a"); }
void actionB() { say(endingRun() ? "B" : "b"); }

// The "<" proves that the action started; a ">" in the output would mean that raiseFailure had
// returned.
void failingAction() {
    say("<");
    raiseFailure(FailureCategory::close, 6421, "quorvet.txt", "write refused");
    say(">");  // abandoned before this
}

const std::string closeReport =
    "\r\nrun-time error F6421: CLOSE(quorvet.txt)\r\n- write refused\r\n";
const std::string mathReport =
    "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";

TEST(EndRunDeathTest, RunsTheActionOnceAsTheRunEnds) {
    EXPECT_FALSE(endingRun());
    EXPECT_EXIT(endRun(0), testing::ExitedWithCode(0), stderrIs(""));
    // The action registered last is the one.
    EXPECT_EXIT(
        {
            registerRunEndAction(actionA);
            registerRunEndAction(actionB);
            endRun(0);
        },
        testing::ExitedWithCode(0), stderrIs("B"));
    // The report precedes the letter, and the capital shows that endingRun was already true when
    // the action ran.
    EXPECT_EXIT(
        {
            registerRunEndAction(actionA);
            raiseFailure(FailureCategory::math, 6101, "", "floating-point error: invalid");
        },
        testing::ExitedWithCode(1), stderrIs(mathReport + "A"));
}

// No failure report ends with status 0: an action that fails after a
// complete run ends it with the action's report and status 1.
TEST(EndRunDeathTest, FailingActionIsAbandonedAndTheRunEndsWithStatusOne) {
    // A single "<" also shows that the action is not started again when its own failure ends the
    // run a second time.
    EXPECT_EXIT(
        {
            registerRunEndAction(failingAction);
            endRun(0);
        },
        testing::ExitedWithCode(1), stderrIs("<" + closeReport));
    EXPECT_EXIT(
        {
            registerRunEndAction(failingAction);
            raiseFailure(FailureCategory::math, 6101, "", "floating-point error: invalid");
        },
        testing::ExitedWithCode(1), stderrIs(mathReport + "<" + closeReport));
}

}  // namespace
