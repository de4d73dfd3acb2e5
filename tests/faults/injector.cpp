// Fault injection for quorvet_faulty, a test build of quorvet: before main
// runs, every entry of the file, process and standard-error call tables is
// wrapped by a counting wrapper, so that the Nth system call of a run can
// be made to misbehave. The POSIX layer's table of interruptible system
// calls is wrapped too: a call planned as interrupted runs as usual, but
// the first system call it makes fails with EINTR.
//
// QUORVET_FAULT="N:kind:fault[,N:kind:fault...]"
//   N counts the run's calls from 1, all kinds together, and the call must
//   be of `kind` (exists, identify, identifyOpen, open, lock, read, write,
//   truncate, close, environment, start, wait, stderr); otherwise the run
//   stops at that call with status 99.
//   fault, by kind:
//     open, lock, read, write, truncate, close: a refusal, named as the
//       portable error (notFound, accessDenied, exists, ..., locked); a
//       refused close still closes, as the system does;
//     open, lock, read, write, truncate, wait, stderr: interrupted (its
//       first system call fails with EINTR);
//     read: shortRead; write: shortWrite (half the bytes pass), zeroWrite
//       (no byte passes and no error is given);
//     exists: flip (the opposite answer); identify, identifyOpen: fail;
//     environment: unset (the variable reads as not set);
//     start: refuse (nothing is started; the system says "permission denied");
//     wait: refuse (the wait fails for good);
//     stderr: refuse, shortWrite (half the bytes go out).
// QUORVET_FAULT_TRACE=path: one line per call, written as it ends:
//   "N kind name phase argument result injected calls"
//   phase is "run" or "ending" (the end-of-run actions have begun); an
//   environment call shows the variable as its name, the other calls
//   without a file show "-"; calls counts the interruptible system calls
//   that the call made, an interrupted one included.
//
// The trace is written with the system's calls, which are not counted.
//
// QUORVET_FAIL_ALLOCATION=N: the Nth allocation of the run (malloc,
// calloc or realloc, also through operator new), counted from the start of
// the process, gets no memory. With a trace, each allocation adds a line
//   "K allocation new|malloc phase size ok|refused injected|-"
// (K counts the allocations, apart from the calls).
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <new>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fileErrorNames.h"
#include "platform/files.h"
#include "platform/posix/interruptible.h"
#include "platform/process.h"
#include "platform/stderr.h"
#include "failureForTests.h"

namespace {

using quorvet::platform::FileAccess;
using quorvet::platform::FileCalls;
using quorvet::platform::FileError;
using quorvet::platform::FileHandle;
using quorvet::platform::FileIdentity;
using quorvet::platform::ProcessCalls;
using quorvet::platform::ProcessError;
using quorvet::platform::SystemError;
using quorvet::platform::ProcessHandle;
using quorvet::platform::StandardErrorCalls;
using quorvet::platform::StandardErrorResult;
using quorvet::platform::posix::InterruptibleCalls;

enum class Kind : unsigned char {
    exists, identify, identifyOpen, open, lock, read, write, truncate, close, environment, start, wait, stderr
};
constexpr std::string_view kindNames[] = {"exists", "identify", "identifyOpen", "open",        "lock",
                                          "read",   "write",    "truncate",     "close",       "environment",
                                          "start",  "wait",     "stderr"};

using quorvet::testing::fileErrorNames;

enum class Misbehaviour : unsigned char { refuse, shortTransfer, zeroWrite, flip, fail, unset, interrupt };

struct Fault {
    long call;
    Kind kind;
    Misbehaviour how;
    FileError error;  // for refuse
};

constexpr int maxFaults = 16;
Fault faults[maxFaults];
int faultCount = 0;
long callCount = 0;

FileCalls system{};
ProcessCalls systemProcess{};
StandardErrorCalls systemStandardError{};
InterruptibleCalls systemInterruptible{};

// The interruptible system calls that the present call has made, and
// whether the next one is to fail with EINTR.
int systemCallsMade = 0;
bool interruptNext = false;
bool tracing = false;
FileHandle traceHandle = 0;

// The names of the open files, so the trace can name a handle's file.
struct OpenName {
    bool used;
    FileHandle handle;
    char name[260];
};
OpenName openNames[8];

[[noreturn]] void stop(int status, std::string_view message) {
    std::fprintf(stderr, "quorvet_faulty: %.*s\n", static_cast<int>(message.size()), message.data());
    std::_Exit(status);
}

// ---- The fault list -------------------------------------------------

bool kindNamed(std::string_view name, Kind& kind) {
    for (std::size_t i = 0; i < std::size(kindNames); ++i) {
        if (kindNames[i] == name) {
            kind = static_cast<Kind>(i);
            return true;
        }
    }
    return false;
}

bool isFileCall(Kind kind) {
    return kind == Kind::open || kind == Kind::lock || kind == Kind::read || kind == Kind::write ||
           kind == Kind::truncate || kind == Kind::close;
}

bool faultNamed(std::string_view name, Kind kind, Fault& fault) {
    fault.error = FileError::none;
    if (name == "interrupted") {
        fault.how = Misbehaviour::interrupt;
        return kind != Kind::close && (isFileCall(kind) || kind == Kind::wait || kind == Kind::stderr);
    }
    if (!isFileCall(kind)) {
        const bool ofProcess = kind == Kind::start || kind == Kind::wait || kind == Kind::stderr;
        fault.how = name == "unset" ? Misbehaviour::unset
                    : name == "refuse" ? Misbehaviour::refuse
                    : name == "shortWrite" ? Misbehaviour::shortTransfer
                                           : Misbehaviour::fail;
        switch (fault.how) {
            case Misbehaviour::unset: return kind == Kind::environment;
            case Misbehaviour::refuse: return ofProcess;
            case Misbehaviour::shortTransfer: return kind == Kind::stderr;
            default: break;
        }
    }
    for (std::size_t i = 1; i < std::size(fileErrorNames); ++i) {
        if (fileErrorNames[i] == name) {
            fault.how = Misbehaviour::refuse;
            fault.error = static_cast<FileError>(i);
            return isFileCall(kind);
        }
    }
    if (name == "shortRead" || name == "shortWrite") {
        fault.how = Misbehaviour::shortTransfer;
        return kind == (name == "shortRead" ? Kind::read : Kind::write);
    }
    if (name == "zeroWrite") {
        fault.how = Misbehaviour::zeroWrite;
        return kind == Kind::write;
    }
    if (name == "flip") {
        fault.how = Misbehaviour::flip;
        return kind == Kind::exists;
    }
    if (name == "fail") {
        fault.how = Misbehaviour::fail;
        return kind == Kind::identify || kind == Kind::identifyOpen;
    }
    return false;
}

void parseFaults(std::string_view plan) {
    while (!plan.empty()) {
        const std::size_t comma = plan.find(',');
        const std::string_view item = plan.substr(0, comma);
        plan = comma == std::string_view::npos ? std::string_view{} : plan.substr(comma + 1);

        const std::size_t first = item.find(':');
        const std::size_t second = first == std::string_view::npos ? first : item.find(':', first + 1);
        if (second == std::string_view::npos || faultCount == maxFaults) stop(98, "bad QUORVET_FAULT");
        Fault fault{};
        const auto [end, error] = std::from_chars(item.data(), item.data() + first, fault.call);
        if (error != std::errc{} || end != item.data() + first || fault.call < 1 ||
            !kindNamed(item.substr(first + 1, second - first - 1), fault.kind) ||
            !faultNamed(item.substr(second + 1), fault.kind, fault)) {
            stop(98, "bad QUORVET_FAULT");
        }
        faults[faultCount++] = fault;
    }
}

// Counts a call of `kind` and gives the fault planned for it, if any. An
// interruption is set up here; the call itself runs as usual.
const Fault* countCall(Kind kind) {
    ++callCount;
    systemCallsMade = 0;
    interruptNext = false;
    for (int i = 0; i < faultCount; ++i) {
        if (faults[i].call != callCount) continue;
        if (faults[i].kind != kind) {
            char message[96];
            std::snprintf(message, sizeof message, "call %ld is %s, not %s", callCount,
                          kindNames[static_cast<int>(kind)].data(), kindNames[static_cast<int>(faults[i].kind)].data());
            stop(99, message);
        }
        interruptNext = faults[i].how == Misbehaviour::interrupt;
        return &faults[i];
    }
    return nullptr;
}

// ---- The trace ---------------------------------------------------------

void openTrace(const char* path) {
    const bool isNew = !system.exists(path);
    if (system.open(path, FileAccess::write, isNew, &traceHandle) != FileError::none ||
        system.truncate(traceHandle, 0) != FileError::none) {
        stop(98, "cannot open the trace file");
    }
    tracing = true;
}

const char* nameOf(FileHandle handle) {
    for (const OpenName& entry : openNames) {
        if (entry.used && entry.handle == handle) return entry.name;
    }
    return "?";
}

void remember(FileHandle handle, const char* name) {
    for (OpenName& entry : openNames) {
        if (entry.used) continue;
        entry.used = true;
        entry.handle = handle;
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        return;
    }
}

void forget(FileHandle handle) {
    for (OpenName& entry : openNames) {
        if (entry.used && entry.handle == handle) entry.used = false;
    }
}

std::string_view errorName(FileError error) { return quorvet::testing::fileErrorName(error); }

void writeTrace(const char* line, int length);

void trace(Kind kind, const char* name, std::string_view argument, std::string_view result, const Fault* fault) {
    const int made = systemCallsMade;  // before the trace's own writes
    interruptNext = false;
    if (!tracing) return;
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%ld %s %s %s %.*s %.*s %s %d\n", callCount,
                                     kindNames[static_cast<int>(kind)].data(), name,
                                     quorvet::endingRun() ? "ending" : "run", static_cast<int>(argument.size()),
                                     argument.data(), static_cast<int>(result.size()), result.data(),
                                     fault != nullptr ? "injected" : "-", made);
    writeTrace(line, length);
}

void writeTrace(const char* line, int length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line);
    std::size_t remaining = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (remaining > 0) {
        std::size_t put = 0;
        if (system.write(traceHandle, bytes, remaining, &put) != FileError::none || put == 0) return;
        bytes += put;
        remaining -= put;
    }
}

// A count of bytes, or the refusal, as the trace shows a transfer's result.
std::string_view transferResult(FileError error, std::size_t count, char* buffer, std::size_t size) {
    if (error != FileError::none) return errorName(error);
    const int length = std::snprintf(buffer, size, "%zu", count);
    return {buffer, length > 0 ? static_cast<std::size_t>(length) : 0};
}

// ---- The wrappers --------------------------------------------------------

// Whether `fault` refuses the call itself (an interrupted call runs).
bool refuses(const Fault* fault) { return fault != nullptr && fault->how == Misbehaviour::refuse; }
bool shortens(const Fault* fault) { return fault != nullptr && fault->how == Misbehaviour::shortTransfer; }

bool wrappedExists(const char* name) {
    const Fault* fault = countCall(Kind::exists);
    bool answer = system.exists(name);
    if (fault != nullptr) answer = !answer;
    trace(Kind::exists, name, "-", answer ? "yes" : "no", fault);
    return answer;
}

bool wrappedIdentify(const char* name, FileIdentity* identity) {
    const Fault* fault = countCall(Kind::identify);
    const bool known = fault == nullptr && system.identify(name, identity);
    trace(Kind::identify, name, "-", known ? "ok" : "failed", fault);
    return known;
}

bool wrappedIdentifyOpen(FileHandle handle, FileIdentity* identity) {
    const Fault* fault = countCall(Kind::identifyOpen);
    const bool known = fault == nullptr && system.identifyOpen(handle, identity);
    trace(Kind::identifyOpen, nameOf(handle), "-", known ? "ok" : "failed", fault);
    return known;
}

FileError wrappedOpen(const char* name, FileAccess access, bool createNew, FileHandle* handle) {
    const Fault* fault = countCall(Kind::open);
    const FileError error = refuses(fault) ? fault->error : system.open(name, access, createNew, handle);
    if (error == FileError::none) remember(*handle, name);
    const std::string_view accessName = access == FileAccess::readWrite ? "readWrite"
                                        : access == FileAccess::read    ? "read"
                                                                        : "write";
    char argument[32];
    std::snprintf(argument, sizeof argument, "%s,%s", accessName.data(), createNew ? "new" : "existing");
    trace(Kind::open, name, argument, error == FileError::none ? "ok" : errorName(error), fault);
    return error;
}

FileError wrappedLock(FileHandle handle) {
    const Fault* fault = countCall(Kind::lock);
    const FileError error = refuses(fault) ? fault->error : system.lock(handle);
    trace(Kind::lock, nameOf(handle), "-", error == FileError::none ? "ok" : errorName(error), fault);
    return error;
}

FileError wrappedRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    const Fault* fault = countCall(Kind::read);
    FileError error;
    if (refuses(fault)) {
        *got = 0;
        error = fault->error;
    } else {
        const bool cut = shortens(fault) && size > 1;
        error = system.read(handle, buffer, cut ? size / 2 : size, got);
    }
    char argument[24], result[24];
    std::snprintf(argument, sizeof argument, "%zu", size);
    trace(Kind::read, nameOf(handle), argument, transferResult(error, *got, result, sizeof result), fault);
    return error;
}

FileError wrappedWrite(FileHandle handle, const unsigned char* bytes, std::size_t size, std::size_t* put) {
    const Fault* fault = countCall(Kind::write);
    FileError error = FileError::none;
    *put = 0;
    if (refuses(fault)) {
        error = fault->error;
    } else if (fault == nullptr || fault->how != Misbehaviour::zeroWrite) {
        const bool cut = shortens(fault) && size > 1;
        error = system.write(handle, bytes, cut ? size / 2 : size, put);
    }
    char argument[24], result[24];
    std::snprintf(argument, sizeof argument, "%zu", size);
    trace(Kind::write, nameOf(handle), argument, transferResult(error, *put, result, sizeof result), fault);
    return error;
}

FileError wrappedTruncate(FileHandle handle, std::int64_t position) {
    const Fault* fault = countCall(Kind::truncate);
    const FileError error = refuses(fault) ? fault->error : system.truncate(handle, position);
    char argument[24];
    std::snprintf(argument, sizeof argument, "%lld", static_cast<long long>(position));
    trace(Kind::truncate, nameOf(handle), argument, error == FileError::none ? "ok" : errorName(error), fault);
    return error;
}

FileError wrappedClose(FileHandle handle) {
    const Fault* fault = countCall(Kind::close);
    char name[260];
    std::snprintf(name, sizeof name, "%s", nameOf(handle));
    forget(handle);
    FileError error = system.close(handle);
    if (fault != nullptr) error = fault->error;
    trace(Kind::close, name, "-", error == FileError::none ? "ok" : errorName(error), fault);
    return error;
}

const char* wrappedEnvironment(const char* name) {
    const Fault* fault = countCall(Kind::environment);
    const char* value = fault != nullptr ? nullptr : systemProcess.environment(name);
    trace(Kind::environment, name, "-", value != nullptr ? "set" : "unset", fault);
    return value;
}

SystemError wrappedStart(char* commandLine, char* argument, ProcessHandle* process) {
    const Fault* fault = countCall(Kind::start);
    const SystemError error = fault != nullptr ? EACCES : systemProcess.start(commandLine, argument, process);
    trace(Kind::start, "-", argument != nullptr ? "direct" : "shell", error == 0 ? "ok" : "other", fault);
    return error;
}

ProcessError wrappedWait(ProcessHandle process, int* status) {
    const Fault* fault = countCall(Kind::wait);
    const ProcessError error = refuses(fault) ? ProcessError::other : systemProcess.wait(process, status);
    trace(Kind::wait, "-", "-", error == ProcessError::none ? "ok" : "other", fault);
    return error;
}

StandardErrorResult wrappedStandardError(const char* bytes, std::size_t count, std::size_t* put) {
    const Fault* fault = countCall(Kind::stderr);
    StandardErrorResult result = StandardErrorResult::refused;
    *put = 0;
    if (!refuses(fault)) {
        const bool cut = shortens(fault) && count > 1;
        result = systemStandardError.write(bytes, cut ? count / 2 : count, put);
    }
    char argument[24], written[24];
    std::snprintf(argument, sizeof argument, "%zu", count);
    const FileError error = result == StandardErrorResult::written ? FileError::none : FileError::other;
    trace(Kind::stderr, "-", argument, transferResult(error, *put, written, sizeof written), fault);
    return result;
}

// The interruptible system calls: counted, and the first of an
// interrupted call fails with EINTR, as when a signal arrives in it.
bool interruptNow() {
    ++systemCallsMade;
    if (!interruptNext) return false;
    interruptNext = false;
    errno = EINTR;
    return true;
}

int interruptibleOpen(const char* name, int flags, mode_t mode) {
    return interruptNow() ? -1 : systemInterruptible.open(name, flags, mode);
}
ssize_t interruptibleRead(int descriptor, void* buffer, std::size_t size) {
    return interruptNow() ? -1 : systemInterruptible.read(descriptor, buffer, size);
}
ssize_t interruptibleWrite(int descriptor, const void* bytes, std::size_t size) {
    return interruptNow() ? -1 : systemInterruptible.write(descriptor, bytes, size);
}
int interruptibleFtruncate(int descriptor, std::int64_t length) {
    return interruptNow() ? -1 : systemInterruptible.ftruncate(descriptor, length);
}
int interruptibleFlock(int descriptor, int operation) {
    return interruptNow() ? -1 : systemInterruptible.flock(descriptor, operation);
}
pid_t interruptibleWaitpid(pid_t child, int* status, int options) {
    return interruptNow() ? -1 : systemInterruptible.waitpid(child, status, options);
}

bool install() {
    system = quorvet::platform::fileCalls;
    systemProcess = quorvet::platform::processCalls;
    systemStandardError = quorvet::platform::standardErrorCalls;
    if (const char* plan = std::getenv("QUORVET_FAULT"); plan != nullptr) parseFaults(plan);
    if (const char* path = std::getenv("QUORVET_FAULT_TRACE"); path != nullptr && *path != '\0') openTrace(path);
    quorvet::platform::fileCalls = {wrappedExists, wrappedIdentify, wrappedIdentifyOpen,
                                    wrappedOpen,   wrappedLock,     wrappedRead,
                                    wrappedWrite,  wrappedTruncate, wrappedClose};
    quorvet::platform::processCalls = {wrappedEnvironment, wrappedStart, wrappedWait};
    quorvet::platform::standardErrorCalls = {wrappedStandardError};
    systemInterruptible = quorvet::platform::posix::interruptibleCalls;
    quorvet::platform::posix::interruptibleCalls = {interruptibleOpen,      interruptibleRead,
                                                    interruptibleWrite,     interruptibleFtruncate,
                                                    interruptibleFlock,     interruptibleWaitpid};
    return true;
}

[[maybe_unused]] const bool installed = install();

// ---- The allocator ---------------------------------------------------------
//
// malloc, calloc and realloc of the whole process are these, counting each
// allocation, tracing it (made by operator new or not, its size, its
// result) and refusing the one that QUORVET_FAIL_ALLOCATION names, as a
// system out of memory would. Every form of operator new is replaced too,
// by one that takes its memory from this malloc and throws std::bad_alloc
// (or, nothrow, answers null) when refused.

long allocationCount = 0;
bool insideNew = false;

[[maybe_unused]] bool allocationRefused() {
    static const long failing = [] {
        const char* text = std::getenv("QUORVET_FAIL_ALLOCATION");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    return ++allocationCount == failing;
}

[[maybe_unused]] void traceAllocation(std::size_t size, bool refused, bool given) {
    if (!tracing) return;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%ld allocation %s %s %zu %s %s\n", allocationCount,
                                     insideNew ? "new" : "malloc", quorvet::endingRun() ? "ending" : "run", size,
                                     given ? "ok" : "refused", refused ? "injected" : "-");
    writeTrace(line, length);
}

[[maybe_unused]] void* newMemory(std::size_t size, bool nothrow) {
    insideNew = true;
    void* memory = std::malloc(size != 0 ? size : 1);
    insideNew = false;
    if (memory == nullptr && !nothrow) throw std::bad_alloc();
    return memory;
}

}  // namespace

// Where malloc is not replaced (QUORVET_MALLOC_KEPT: AddressSanitizer's
// runtime owns it, gcov's allocates for itself, or a static link), nothing is.
#if !defined(QUORVET_MALLOC_KEPT)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void __libc_free(void* memory);

void* malloc(std::size_t size) {
    const bool refused = allocationRefused();
    void* memory = refused ? nullptr : __libc_malloc(size);
    traceAllocation(size, refused, memory != nullptr);
    return memory;
}
void* calloc(std::size_t count, std::size_t size) {
    const bool refused = allocationRefused();
    void* memory = refused ? nullptr : __libc_calloc(count, size);
    traceAllocation(count * size, refused, memory != nullptr);
    return memory;
}
void* realloc(void* old, std::size_t size) {
    const bool refused = allocationRefused();
    void* memory = refused ? nullptr : __libc_realloc(old, size);
    traceAllocation(size, refused, memory != nullptr);
    return memory;
}
void free(void* memory) { __libc_free(memory); }
}

void* operator new(std::size_t size) { return newMemory(size, false); }
void* operator new[](std::size_t size) { return newMemory(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return newMemory(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return newMemory(size, true); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#endif  // !QUORVET_MALLOC_KEPT
