// The failure rule and the end of the run. raiseFailure, which applies the
// rule, stands alone in raiseFailure.cpp.
#include "process/failure.h"

#include <charconv>

#include "process/failureNumbers.h"
#include "process/failureRule.h"
#include "platform/process.h"
#include "platform/stderr.h"

namespace quorvet {

namespace failure {
constinit RunEnd runEnd{};
}  // namespace failure

namespace {

// Thrown by a failure raised inside the end-of-run action, caught by
// endRun: the action is abandoned and the run ends with status 1.
struct AbandonedAction {};

struct CategoryText {
    char letter;
    std::string_view text;
    bool namesFile;
};

CategoryText categoryText(FailureCategory category) {
    switch (category) {
        case FailureCategory::open: return {'F', ": OPEN(", true};
        case FailureCategory::read: return {'F', ": READ(", true};
        case FailureCategory::write: return {'F', ": WRITE(", true};
        case FailureCategory::close: return {'F', ": CLOSE(", true};
        case FailureCategory::math: return {'M', ": MATH\r\n- ", false};
        case FailureCategory::general: break;
    }
    return {'F', "\r\n- ", false};
}

}  // namespace

namespace failure {

std::string_view describe(int number) {
    switch (number) {
        case integerOutOfRange: return "integer value out of range";
        case notAnInteger: return "not an integer value";
        case realTooLarge: return "real value too large";
        case notAReal: return "not a real value";
        case secondRadixMark: return "second # in an integer value";
        case badRadix: return "radix outside 2 to 36";
        case readRefused: return "the system refused to read the file";
        case endOfFile: return "end of file before the value";
        case zeroRepeatCount: return "repeat count zero or missing";
        case secondRepeatCount: return "second repeat count in one value";
        case quotedValue: return "value in quotes or parentheses";
        case invalidName: return "invalid file name";
        case alreadyConnected: return "both names lead to the same file";
        case accessDenied: return "access denied";
        case fileExists: return "file created by another program meanwhile";
        case fileNotFound: return "file or folder not found";
        case tooManyOpenFiles: return "too many open files";
        case connectionTableFull: return "too many connected files";
        case writeRefused: return "write refused";
        case noSpace: return "no space left on the device";
        case noMemoryForConnection: return "out of memory for a file connection";
        case noMemoryForCommand: return "out of memory for the command line";
        default: return "";
    }
}

void writeReport(const Failure& failure) {
    // Each piece goes to standard error at once; nothing waits in a buffer.
    // Once standard error refuses a piece, the rest of the report is lost
    // too, so that nothing half-formed follows.
    CategoryText category = categoryText(failure.category);
    char number[12];
    auto converted = std::to_chars(number, number + sizeof number, failure.number);
    bool lost = false;
    const auto write = [&](std::string_view piece) {
        if (!lost) lost = !platform::writeStandardError(piece.data(), piece.size());
    };
    write("\r\n");
    write("run-time error ");
    write(std::string_view(&category.letter, 1));
    write(std::string_view(number, static_cast<std::size_t>(converted.ptr - number)));
    write(category.text);
    if (category.namesFile) {
        write(failure.fileName);
        write(failure.description.empty() ? ")\r\n" : ")\r\n- ");
    }
    write(failure.description);
    write("\r\n");
}

void applyRule(const Failure& failure) {
    writeReport(failure);
    if (runEnd.begun) throw AbandonedAction{};
    endRun(1);
}

}  // namespace failure

void raiseFileFailure(FailureCategory category, int number, std::string_view fileName) {
    raiseFailure(category, number, fileName, failure::describe(number));
}

void raiseGeneralFailure(int number) {
    raiseFailure(FailureCategory::general, number, {}, failure::describe(number));
}

void registerRunEndAction(RunEndAction action) { failure::runEnd.action = action; }

void endRun(int status) {
    failure::RunEnd& end = failure::runEnd;
    end.begun = true;
    if (end.action != nullptr) {
        try {
            end.action();
        } catch (const AbandonedAction&) {
            // Its report is written: whatever the run was ending with, it
            // now ends as a failure.
            status = 1;
        }
    }
    platform::endProcess(status);
}

}  // namespace quorvet
