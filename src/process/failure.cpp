#include "process/failure.h"

#include <charconv>
#include <cstring>
#include <exception>

#include "process/failureNumbers.h"
#include "platform/process.h"
#include "platform/stderr.h"

namespace quorvet {
namespace {

constexpr int maxRunEndActions = 4;
RunEndAction runEndActions[maxRunEndActions];
int runEndActionCount = 0;
bool runIsEnding = false;
FailureHook failureHook = nullptr;

// Thrown by a failure raised inside an end-of-run action, caught by endRun:
// the action is abandoned and the run ends as it was ending.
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

}  // namespace failure

namespace {

// The report's pieces, in order, each handed to `sink` as it is formed.
template <typename Sink>
void emitReport(const Failure& failure, Sink sink) {
    CategoryText category = categoryText(failure.category);
    char number[12];
    auto converted = std::to_chars(number, number + sizeof number, failure.number);
    sink("\r\n");
    sink("run-time error ");
    sink(std::string_view(&category.letter, 1));
    sink(std::string_view(number, static_cast<std::size_t>(converted.ptr - number)));
    sink(category.text);
    if (category.namesFile) {
        sink(failure.fileName);
        sink(failure.description.empty() ? ")\r\n" : ")\r\n- ");
    }
    sink(failure.description);
    sink("\r\n");
}

}  // namespace

std::string_view formatFailureReport(const Failure& failure, char* buffer, std::size_t size) {
    std::size_t length = 0;
    emitReport(failure, [&](std::string_view piece) {
        std::size_t n = piece.size() < size - length ? piece.size() : size - length;
        std::memcpy(buffer + length, piece.data(), n);
        length += n;
    });
    return {buffer, length};
}

void raiseFailure(FailureCategory category, int number, std::string_view fileName,
                  std::string_view description) {
    Failure raised{category, number, fileName, description};
    if (failureHook != nullptr) {
        failureHook(raised);
        std::terminate();  // a hook must not return
    }
    // Each piece goes to standard error at once; nothing waits in a buffer.
    // Once standard error refuses a piece, the rest of the report is lost
    // too, so that nothing half-formed follows.
    bool lost = false;
    emitReport(raised, [&](std::string_view piece) {
        if (!lost) lost = !platform::writeStandardError(piece.data(), piece.size());
    });
    if (runIsEnding) throw AbandonedAction{};
    endRun(1);
}

void raiseFileFailure(FailureCategory category, int number, std::string_view fileName) {
    raiseFailure(category, number, fileName, failure::describe(number));
}

void raiseGeneralFailure(int number) {
    raiseFailure(FailureCategory::general, number, {}, failure::describe(number));
}

void registerRunEndAction(RunEndAction action) {
    if (runEndActionCount < maxRunEndActions) runEndActions[runEndActionCount++] = action;
}

void endRun(int status) {
    runIsEnding = true;
    while (runEndActionCount > 0) {
        RunEndAction action = runEndActions[--runEndActionCount];
        try {
            action();
        } catch (const AbandonedAction&) {
            // Its report is written; the run ends with the status it had.
        }
    }
    platform::endProcess(status);
}

bool endingRun() { return runIsEnding; }

void setFailureHook(FailureHook hook) { failureHook = hook; }

}  // namespace quorvet
