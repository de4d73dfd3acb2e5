// File connections on Linux: a truncation that changes nothing, the same file
// reached through links, a full device, and each refusal of the system
// calls, made by the POSIX layer's table of system calls and made real
// with seccomp.
#if defined(__linux__)

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "connectionFixture.h"
#include "failureTable.h"
#include "platform/posix/interruptible.h"

namespace quorvet {
namespace {

class ConnectionPosixTest : public ConnectionTest {};

TEST_F(ConnectionPosixTest, FileWhoseLengthEqualsThePositionIsLeftUnchanged) {
    // Truncating updates the modification time even to the same length, so
    // an old time that survives shows that nothing was truncated.
    writeText("quorvet.txt", "");
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "quorvet.txt", old, 0), 0);
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    beginWriteStatement(connection);
    EXPECT_EQ(injection.truncatedAt, std::vector<std::int64_t>{0});
    struct stat status;
    ASSERT_EQ(::stat("quorvet.txt", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
}

// The open does not wait for a pipe's other end; the file it connects
// must wait in its reads and writes as any file does.
TEST_F(ConnectionPosixTest, ConnectedFilesBlockAgain) {
    writeText("quorvet.ent", "1000\r\n");
    for (const char* name : {"quorvet.ent", "quorvet.txt"}) {
        SCOPED_TRACE(name);
        FileConnection& connection = connect(name[8] == 'e' ? parameterUnit : reportUnit, name);
        const int flags = ::fcntl(static_cast<int>(connection.handle), F_GETFL);
        ASSERT_NE(flags, -1);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
    }
}

// What the system says of a name too long for one component differs from
// one system to another; POSIX says ENAMETOOLONG.
TEST_F(ConnectionPosixTest, NameCutAt259CharactersIsStillTooLongForOneComponent) {
    RaisedFailure raised = failureOf([] { connectFile(7, (" " + std::string(300, 'a')).c_str()); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6412);
    EXPECT_EQ(raised.fileName, std::string(259, 'a'));
}

TEST_F(ConnectionPosixTest, SameFileOnAnotherUnitIsRefusedWhateverNameReachesIt) {
    writeText("quorvet.txt", "report");
    fs::create_hard_link("quorvet.txt", "hard.txt");
    fs::create_symlink("quorvet.txt", "soft.txt");
    connectFile(reportUnit, "quorvet.txt");
    for (const char* name : {"quorvet.txt", " ./quorvet.txt", "hard.txt", "soft.txt"}) {
        SCOPED_TRACE(name);
        RaisedFailure raised = failureOf([name] { connectFile(parameterUnit, name); });
        EXPECT_EQ(raised.category, FailureCategory::open);
        EXPECT_EQ(raised.number, 6413);
        EXPECT_EQ(raised.fileName, std::string_view(name).substr(name[0] == ' ' ? 1 : 0));
        EXPECT_EQ(findConnection(parameterUnit), nullptr);
    }
    // The unit that holds the file may connect to it again, by any name.
    connectFile(reportUnit, "quorvet.txt");
    connectFile(reportUnit, "hard.txt");
    ASSERT_NE(findConnection(reportUnit), nullptr);
    EXPECT_EQ(fileText("quorvet.txt"), "report");
}

// The lock is the file's, not the name's: a run in another folder whose
// report is a link to this one finds it taken.
TEST_F(ConnectionPosixTest, ReportIsLockedWhateverNameReachesIt) {
    writeText("quorvet.txt", "report");
    fs::create_directory("other");
    fs::create_hard_link("quorvet.txt", "other/hard.txt");
    fs::create_symlink("../quorvet.txt", "other/soft.txt");
    connectFile(reportUnit, "quorvet.txt");
    for (const char* name : {"quorvet.txt", "other/hard.txt", "other/soft.txt"}) {
        SCOPED_TRACE(name);
        OtherOpening otherRun(name);
        ASSERT_EQ(otherRun.opened, FileError::none);
        EXPECT_EQ(otherRun.lock(), FileError::locked);
    }
    disconnectFile(reportUnit);
    EXPECT_EQ(OtherOpening("other/soft.txt").lock(), FileError::none);
}

TEST_F(ConnectionPosixTest, OnlyRegularFilesAreConnected) {
    writeText("plain", "");
    fs::create_directory("folder");
    ASSERT_EQ(::mkfifo("fifo", 0666), 0);
    fs::create_symlink("/dev/null", "device");
    fs::create_symlink("nowhere", "dangling");
    fs::create_symlink("loop", "loop");
    const std::string notRegular = userWords::describedAs(6414, "notRegular");
    struct Case {
        const char* name;
        int number;
        std::string description;
    };
    const Case cases[] = {
        {"folder", 6414, userWords::describedAs(6414, "isFolder")},
        {"fifo", 6414, notRegular},
        {"device", 6414, notRegular},
        {"dangling", 6415, userWords::describedAs(6415, "danglingLink")},
        {"loop", 6415, userWords::describedAs(6415, "linkLoop")},
        // The system itself refuses the open: a loop of links on the path.
        {"loop/quorvet.txt", 6415, userWords::describedAs(6415, "linkLoop")},
        {"missing/quorvet.txt", 6416, userWords::describedAs(6416)},
        {"plain/quorvet.txt", 6416, userWords::describedAs(6416)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaisedFailure raised = failureOf([&] { connectFile(reportUnit, c.name); });
        EXPECT_EQ(raised.category, FailureCategory::open);
        EXPECT_EQ(raised.number, c.number);
        EXPECT_EQ(raised.description, c.description);
    }
    // Nothing was created through a link, and the pipe is still a pipe.
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_TRUE(fs::is_fifo("fifo"));
}

// The system's refusals, by errno, made real with a seccomp filter in a
// child process: the filter refuses the chosen call, and the child sends
// back the failure that the connection raised.
enum class RefusedCall { open, lock, write, truncate };

#if defined(__x86_64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t auditArch = 0;
#endif

sock_filter statement(int code, std::uint32_t k) { return {static_cast<std::uint16_t>(code), 0, 0, k}; }

sock_filter jump(int code, std::uint32_t k, std::uint8_t ifTrue, std::uint8_t ifFalse) {
    return {static_cast<std::uint16_t>(code), ifTrue, ifFalse, k};
}

std::uint32_t argumentLowWord(int index) {
    std::size_t offset = offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(index);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    offset += 4;
#endif
    return static_cast<std::uint32_t>(offset);
}

// Refuses `call` with `error`: every openat that carries O_NOCTTY (only
// the connection's open does), every flock, every write to `fd`, every
// ftruncate.
bool refuseWithSeccomp(RefusedCall call, int fd, int error) {
    const std::uint32_t refuse = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    switch (call) {
        case RefusedCall::open:
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3));
            program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentLowWord(2)));
            program.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, O_NOCTTY, 0, 1));
            break;
        case RefusedCall::lock:
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1));
            break;
        case RefusedCall::write:
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3));
            program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentLowWord(0)));
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fd), 0, 1));
            break;
        case RefusedCall::truncate:
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_ftruncate, 0, 1));
            break;
    }
    program.push_back(statement(BPF_RET | BPF_K, refuse));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return auditArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

struct ChildReport {
    int number;  // 0: nothing raised; -1: no seccomp filter
    FailureCategory category;
    char description[80];
};

int childPipe = -1;

[[noreturn]] void sendToParent(ChildReport report) {
    ssize_t ignored = ::write(childPipe, &report, sizeof report);
    (void)ignored;
    ::_exit(0);
}

[[noreturn]] void sendRaised(const Failure& failure) {
    ChildReport report{failure.number, failure.category, {}};
    failure.description.copy(report.description, sizeof report.description - 1);
    sendToParent(report);
}

// The same refusals one level up, in the POSIX layer's own table of the
// system calls, which every POSIX build has, seccomp or not.
int tableRefusal = 0;
int tableRefusedDescriptor = -1;

int refusedOpen(const char*, int, mode_t) {
    errno = tableRefusal;
    return -1;
}

ssize_t refusedWrite(int descriptor, const void* bytes, std::size_t size) {
    if (descriptor != tableRefusedDescriptor) return ::write(descriptor, bytes, size);
    errno = tableRefusal;
    return -1;
}

int refusedFlock(int, int) {
    errno = tableRefusal;
    return -1;
}

int refusedFtruncate(int, std::int64_t) {
    errno = tableRefusal;
    return -1;
}

bool refuseInCallTable(RefusedCall call, int fd, int error) {
    tableRefusal = error;
    tableRefusedDescriptor = fd;
    platform::posix::InterruptibleCalls& calls = platform::posix::interruptibleCalls;
    switch (call) {
        case RefusedCall::open: calls.open = refusedOpen; break;
        case RefusedCall::lock: calls.flock = refusedFlock; break;
        case RefusedCall::write: calls.write = refusedWrite; break;
        case RefusedCall::truncate: calls.ftruncate = refusedFtruncate; break;
    }
    return true;
}

enum class RefusedBy { callTable, seccomp };

bool refuse(RefusedBy by, RefusedCall call, int fd, int error) {
    return by == RefusedBy::seccomp ? refuseWithSeccomp(call, fd, error) : refuseInCallTable(call, fd, error);
}

void refusedScenario(RefusedBy by, RefusedCall call, int error) {
    setFailureHook(sendRaised);
    if (call == RefusedCall::open || call == RefusedCall::lock) {
        if (!refuse(by, call, -1, error)) sendToParent({-1, {}, {}});
        connectFile(reportUnit, "quorvet.txt");
        return;
    }
    if (call == RefusedCall::truncate) writeText("quorvet.txt", "old report");
    connectFile(reportUnit, "quorvet.txt");
    FileConnection& connection = *findConnection(reportUnit);
    if (!refuse(by, call, static_cast<int>(connection.handle), error)) sendToParent({-1, {}, {}});
    writeStatement(connection, patternBytes(1025));
}

ChildReport raisedInChild(RefusedBy by, RefusedCall call, int error) {
    int ends[2];
    if (::pipe(ends) != 0) return {-2, {}, {}};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        childPipe = ends[1];
        refusedScenario(by, call, error);
        sendToParent({0, {}, {}});
    }
    ::close(ends[1]);
    ChildReport report{-2, {}, {}};
    if (child < 0 || ::read(ends[0], &report, sizeof report) != sizeof report) report.number = -2;
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return report;
}

TEST_F(ConnectionPosixTest, EachSystemRefusalMapsToItsFailure) {
    // The descriptions that more than one cause share, as the user must see them.
    const std::string denied = userWords::describedAs(6414);
    const std::string notFound = userWords::describedAs(6416);
    const std::string noSpace = userWords::describedAs(6422);
    const std::string quota = userWords::describedAs(6422, "quotaExceeded");
    const std::string tooLarge = userWords::describedAs(6422, "tooLarge");
    const std::string readOnly = userWords::describedAs(6421, "readOnlyMedium");
    const std::string busy = userWords::describedAs(6414, "busy");
    const std::string refused = userWords::describedAs(6421);
    const std::string tooMany = userWords::describedAs(6417);
    const std::string invalid = userWords::describedAs(6412);
    struct Case {
        RefusedCall call;
        int error;
        int number;
        std::string description;
    };
    const Case cases[] = {
        {RefusedCall::open, ENOENT, 6416, notFound},
        {RefusedCall::open, ENOTDIR, 6416, notFound},
        {RefusedCall::open, EACCES, 6414, denied},
        {RefusedCall::open, EPERM, 6414, denied},
        {RefusedCall::open, EROFS, 6414, readOnly},
        {RefusedCall::open, EISDIR, 6414, userWords::describedAs(6414, "isFolder")},
        {RefusedCall::open, ETXTBSY, 6414, busy},
        {RefusedCall::open, EBUSY, 6414, busy},
        {RefusedCall::open, EAGAIN, 6414, busy},
        {RefusedCall::open, ENXIO, 6414, userWords::describedAs(6414, "notRegular")},
        {RefusedCall::open, ENODEV, 6414, userWords::describedAs(6414, "notRegular")},
        {RefusedCall::open, EEXIST, 6415, userWords::describedAs(6415)},
        {RefusedCall::open, ELOOP, 6415, userWords::describedAs(6415, "linkLoop")},
        {RefusedCall::open, EMFILE, 6417, tooMany},
        {RefusedCall::open, ENFILE, 6417, tooMany},
        {RefusedCall::open, ENAMETOOLONG, 6412, invalid},
        {RefusedCall::open, EINVAL, 6412, invalid},
        {RefusedCall::open, ENOSPC, 6422, noSpace},
        {RefusedCall::open, EDQUOT, 6422, quota},
        {RefusedCall::open, EIO, 6414, userWords::describedAs(6414, "other")},
        {RefusedCall::open, ENOMEM, 6414, userWords::describedAs(6414, "other")},
        {RefusedCall::lock, EWOULDBLOCK, 6414, userWords::describedAs(6414, "locked")},
        {RefusedCall::lock, ENOLCK, 6414, userWords::describedAs(6414, "lockRefused")},
        {RefusedCall::lock, EINVAL, 6414, userWords::describedAs(6414, "lockRefused")},
        {RefusedCall::write, ENOSPC, 6422, noSpace},
        {RefusedCall::write, EDQUOT, 6422, quota},
        {RefusedCall::write, EFBIG, 6422, tooLarge},
        {RefusedCall::write, EACCES, 6421, refused},
        {RefusedCall::write, EPERM, 6421, refused},
        {RefusedCall::write, EBADF, 6421, refused},
        {RefusedCall::write, EIO, 6421, refused},
        {RefusedCall::write, EINVAL, 6421, refused},
        {RefusedCall::write, EROFS, 6421, readOnly},
        {RefusedCall::truncate, ENOSPC, 6422, noSpace},
        {RefusedCall::truncate, EDQUOT, 6422, quota},
        {RefusedCall::truncate, EFBIG, 6422, tooLarge},
        {RefusedCall::truncate, EACCES, 6421, refused},
        {RefusedCall::truncate, EPERM, 6421, refused},
        {RefusedCall::truncate, EBADF, 6421, refused},
        {RefusedCall::truncate, EINVAL, 6421, refused},
        {RefusedCall::truncate, EIO, 6421, refused},
        {RefusedCall::truncate, EROFS, 6421, readOnly},
        {RefusedCall::truncate, ETXTBSY, 6421, busy},
    };
    // The child inherits the recorders; let it use the system's calls.
    platform::fileCalls = platform::systemFileCalls();
    // The call table first: it needs nothing of the system, so the mapping
    // is checked on every POSIX build before seccomp may be found missing.
    for (const RefusedBy by : {RefusedBy::callTable, RefusedBy::seccomp}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (by == RefusedBy::seccomp ? "seccomp" : "call table") << ", call "
                                            << static_cast<int>(c.call) << ", errno " << c.error);
            ChildReport report = raisedInChild(by, c.call, c.error);
            if (report.number == -1) GTEST_SKIP() << "seccomp filters are not available";
            EXPECT_EQ(report.number, c.number);
            EXPECT_EQ(std::string(report.description), c.description);
            const bool connecting = c.call == RefusedCall::open || c.call == RefusedCall::lock;
            FailureCategory category = connecting ? FailureCategory::open : FailureCategory::write;
            EXPECT_EQ(report.category, category);
            fs::remove("quorvet.txt");
        }
    }
}

}  // namespace
}  // namespace quorvet

#endif  // __linux__
