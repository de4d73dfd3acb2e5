// Fuzzing the parameter reader through the real connection. The input's
// first two bytes choose how the simulated file hands out its bytes (the
// piece sizes of each read, and whether the read at the end is refused);
// the rest is the file. Every input must either read seven finite values
// or end with exactly one read failure of the reader's own. The outcome
// may not depend on the piece sizes, and a successful read may not depend
// on anything after the point where the reader stopped.
//
// Header bits: 0-9 piece size n - 1 (1 to 1024); 10-11 the pattern: whole
// reads, pieces of n, pieces of 1 to n at random, or 1 and n in turn;
// 12 the read at the end of the file is refused.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "calc/parameterSet.h"
#include "files/connection.h"
#include "files/parameterFile.h"
#include "platform/files.h"
#include "failureForTests.h"
#include "process/failureNumbers.h"

namespace {

using namespace quorvet;
using platform::FileError;
using platform::FileHandle;

constexpr std::string_view fileName = "quorvet.ent";

// The order is part of the input format: deliveryFrom casts header bits 10-11 straight to this
// type, so 0 is whole and 3 is alternating. Reordering the names would change what a saved input
// means.
enum class Pieces : std::uint8_t { whole, fixed, random, alternating };

struct Delivery {
    Pieces pieces = Pieces::whole;
    std::size_t pieceSize = connectionBufferSize;
    bool refuseAtEnd = false;
    std::uint32_t seed = 0;
};

// The file being served, and what the connection did with it.
struct MemoryFile {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    Delivery delivery;
    std::uint32_t random = 0;
    unsigned reads = 0;
    bool wroteOrTruncated = false;
    bool open = false;
};

// The file calls are plain functions with no context argument, so the served file has to be a
// global. readFrom resets it before connecting, which keeps one run from leaking into the next.
MemoryFile file;

// Gives at least 1 for each pattern, since a read that returns no bytes means the end of the file
// to the caller. memoryRead cuts the result down to the buffer and to the bytes left.
std::size_t nextPieceSize() {
    const Delivery& d = file.delivery;
    switch (d.pieces) {
        case Pieces::whole: return connectionBufferSize;
        case Pieces::fixed: return d.pieceSize;
        case Pieces::random:
            file.random = file.random * 1664525u + 1013904223u;
            return 1 + (file.random >> 8) % d.pieceSize;
        // With pieceSize 5 and 8 bytes to serve into a large buffer, the reads return 1, 5, 1 and
        // 1 bytes, the last cut to what is left.
        case Pieces::alternating: return file.reads % 2 == 0 ? 1 : d.pieceSize;
    }
    return connectionBufferSize;
}

bool memoryExists(const char*) { return true; }

bool memoryIdentify(const char*, platform::FileIdentity* identity) {
    *identity = {1, 5};
    return true;
}

bool memoryIdentifyOpen(FileHandle, platform::FileIdentity* identity) {
    *identity = {1, 5};
    return true;
}

FileError memoryOpen(const char*, platform::FileAccess, bool, FileHandle* handle) {
    *handle = 3;
    file.open = true;
    return FileError::none;
}

FileError memoryRead(FileHandle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    const std::size_t left = file.size - file.position;
    // Refusal waits until each byte has been handed out, so the content before the end is the same
    // with header bit 12 set or clear. Without it the code below returns 0 bytes and no error, the
    // ordinary end of file.
    if (left == 0 && file.delivery.refuseAtEnd) {
        *got = 0;
        return FileError::other;
    }
    std::size_t count = nextPieceSize();
    if (count > size) count = size;
    if (count > left) count = left;
    // memcpy needs valid pointers even for a size of 0, and an empty file may come with none.
    if (count > 0) std::memcpy(buffer, file.bytes + file.position, count);
    file.position += count;
    ++file.reads;
    *got = count;
    return FileError::none;
}

FileError memoryWrite(FileHandle, const unsigned char*, std::size_t, std::size_t* put) {
    file.wroteOrTruncated = true;
    *put = 0;
    return FileError::other;
}

FileError memoryTruncate(FileHandle, std::int64_t) {
    file.wroteOrTruncated = true;
    return FileError::other;
}

// Only the report is locked; the reader's file never is.
FileError memoryLock(FileHandle) {
    file.wroteOrTruncated = true;
    return FileError::other;
}

FileError memoryClose(FileHandle) {
    file.open = false;
    return FileError::none;
}

struct Raised {
    FailureCategory category;
    int number;
    bool nameRight;
    bool described;
};

// Counted apart from the exception, so a failure that is raised and swallowed on the way, or
// raised twice, still shows in readFrom.
int hookCalls = 0;

// Leaves by throwing because a failure must not return to the reader; the catch in readFrom takes
// over.
[[noreturn]] void throwFailure(const Failure& failure) {
    ++hookCalls;
    throw Raised{failure.category, failure.number, failure.fileName == fileName, !failure.description.empty()};
}

struct Outcome {
    bool failed = false;
    Raised raised{};
    ParameterSet values;
    std::int64_t position = 0;  // where the reader stopped
};

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "parameter reader: %s\n", what);
    std::abort();
}

Outcome readFrom(const unsigned char* bytes, std::size_t size, const Delivery& delivery) {
    file = MemoryFile{};
    file.bytes = bytes;
    file.size = size;
    file.delivery = delivery;
    file.random = delivery.seed;
    hookCalls = 0;

    connectFile(parameterUnit, fileName.data());
    FileConnection* connection = findConnection(parameterUnit);
    if (connection == nullptr) finding("unit 5 not connected");

    Outcome outcome;
    try {
        readParameterSet(*connection, outcome.values);
    } catch (const Raised& raised) {
        outcome.failed = true;
        outcome.raised = raised;
    }

    // Taken before disconnectFile, since the connection must be gone afterwards.
    outcome.position = readPosition(*connection);
    disconnectFile(parameterUnit);
    if (findConnection(parameterUnit) != nullptr || file.open) finding("unit 5 still connected");
    // Success must leave the hook uncalled, and a caught failure must have called it exactly once.
    if (hookCalls != (outcome.failed ? 1 : 0)) finding("not exactly one failure");
    if (file.wroteOrTruncated) finding("the reader wrote to or truncated the file");
    return outcome;
}

bool isReaderFailure(int number) {
    switch (number) {
        case failure::integerOutOfRange:
        case failure::notAnInteger:
        case failure::realTooLarge:
        case failure::notAReal:
        case failure::secondRadixMark:
        case failure::badRadix:
        case failure::readRefused:
        case failure::endOfFile:
        case failure::zeroRepeatCount:
        case failure::secondRepeatCount:
        case failure::quotedValue: return true;
        default: return false;
    }
}

void checkOutcome(const Outcome& outcome, std::size_t size, const Delivery& delivery) {
    if (outcome.failed) {
        const Raised& raised = outcome.raised;
        if (raised.category != FailureCategory::read) finding("failure not of category read");
        if (!isReaderFailure(raised.number)) finding("failure number not the reader's");
        // memoryRead fails only when refuseAtEnd is set. The reverse is not demanded, as the
        // reader may finish before it ever reaches the end.
        if (raised.number == failure::readRefused && !delivery.refuseAtEnd) finding("6500 with no refused read");
        if (!raised.nameRight) finding("failure does not name quorvet.ent");
        if (!raised.described) finding("failure without description");
        return;
    }
    const ParameterSet& v = outcome.values;
    for (double value : {v.thrust, v.ambientPressure, v.areaRatio, v.heatCapacityRatio, v.throatDiameter,
                         v.pressureTolerance}) {
        if (!std::isfinite(value)) finding("a value read is not finite");
    }
    if (outcome.position < 0 || static_cast<std::uint64_t>(outcome.position) > size) {
        finding("reader stopped outside the file");
    }
}

// Compares representations, so 0.0 and -0.0 count as different, which == would miss.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameOutcome(const Outcome& a, const Outcome& b) {
    if (a.failed != b.failed) return false;
    // Two failures need only the same number; positions and half-filled values are not compared.
    if (a.failed) return a.raised.number == b.raised.number;
    const ParameterSet& x = a.values;
    const ParameterSet& y = b.values;
    return sameBits(x.thrust, y.thrust) && sameBits(x.ambientPressure, y.ambientPressure) &&
           sameBits(x.areaRatio, y.areaRatio) && sameBits(x.heatCapacityRatio, y.heatCapacityRatio) &&
           sameBits(x.throatDiameter, y.throatDiameter) && x.maxIterations == y.maxIterations &&
           sameBits(x.pressureTolerance, y.pressureTolerance) && a.position == b.position;
}

// Header 0x1804 gives pieceSize 5 (low ten bits 4, plus 1), pattern 2, which is random, and a
// refused end. Bits 13 to 15 reach only the seed.
Delivery deliveryFrom(unsigned header) {
    Delivery delivery;
    delivery.pieceSize = (header & 0x3FFu) + 1;
    delivery.pieces = static_cast<Pieces>((header >> 10) & 3u);
    delivery.refuseAtEnd = (header & 0x1000u) != 0;
    delivery.seed = header;
    return delivery;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Positional, so the order must match the members of the table.
    platform::fileCalls = {memoryExists, memoryIdentify, memoryIdentifyOpen, memoryOpen,   memoryLock,
                           memoryRead,   memoryWrite,    memoryTruncate,     memoryClose};
    setFailureHook(throwFailure);
    return 0;
}

// Input shorter than two bytes is served whole as the file, with header 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    unsigned header = 0;
    if (size >= 2) {
        header = data[0] | static_cast<unsigned>(data[1]) << 8;
        data += 2;
        size -= 2;
    }
    const Delivery delivery = deliveryFrom(header);
    const Outcome outcome = readFrom(data, size, delivery);
    checkOutcome(outcome, size, delivery);

    Delivery whole;
    // Kept from the first run because a refused end may rightly turn an end of file into a refused
    // read; only the piece sizes may differ here.
    whole.refuseAtEnd = delivery.refuseAtEnd;
    if (!sameOutcome(outcome, readFrom(data, size, whole))) finding("outcome depends on the piece sizes");

    // What follows the point where a successful read stopped was never needed.
    if (!outcome.failed && static_cast<std::size_t>(outcome.position) < size) {
        // The file now ends exactly where the reader stopped, so a run that needed one more byte
        // would meet the end, or the refusal, and differ. With position equal to size this would
        // only repeat the first run.
        if (!sameOutcome(outcome, readFrom(data, static_cast<std::size_t>(outcome.position), delivery))) {
            finding("outcome depends on bytes after the seventh value's line");
        }
    }
    return 0;
}
