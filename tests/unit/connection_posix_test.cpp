// File connections on Linux: a cut that changes nothing, the same file
// reached through links, a full device, and each refusal of the system
// calls made real with seccomp.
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
    EXPECT_EQ(injection.cutPositions, std::vector<std::int64_t>{0});
    struct stat status;
    ASSERT_EQ(::stat("quorvet.txt", &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
}

// What the system says of a name too long for one component differs from
// one system to another; POSIX says ENAMETOOLONG.
TEST_F(ConnectionPosixTest, NameCutAt259CharactersIsStillTooLongForOneComponent) {
    Raised raised = failureOf([] { connectFile(7, (" " + std::string(300, 'a')).c_str()); });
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
        Raised raised = failureOf([name] { connectFile(parameterUnit, name); });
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

TEST_F(ConnectionPosixTest, ReportOnAFullDeviceFailsAtDisconnection) {
    fs::create_symlink("/dev/full", "quorvet.txt");
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    writeStatement(connection, "report\r\n");
    Raised raised = failureOf([] { disconnectFile(reportUnit); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "quorvet.txt");
}

// The system's refusals, by errno, made real with a seccomp filter in a
// child process: the filter refuses the chosen call, and the child sends
// back the failure that the connection raised.
enum class RefusedCall { open, write, cut };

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
// the connection's open does), every write to `fd`, every ftruncate.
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
        case RefusedCall::write:
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3));
            program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentLowWord(0)));
            program.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fd), 0, 1));
            break;
        case RefusedCall::cut:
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
};

int childPipe = -1;

[[noreturn]] void sendToParent(ChildReport report) {
    ssize_t ignored = ::write(childPipe, &report, sizeof report);
    (void)ignored;
    ::_exit(0);
}

[[noreturn]] void sendRaised(const Failure& failure) {
    sendToParent({failure.number, failure.category});
    ::_exit(0);
}

void refusedScenario(RefusedCall call, int error) {
    setFailureHook(sendRaised);
    if (call == RefusedCall::open) {
        if (!refuseWithSeccomp(call, -1, error)) sendToParent({-1, {}});
        connectFile(reportUnit, "quorvet.txt");
        return;
    }
    if (call == RefusedCall::cut) writeText("quorvet.txt", "old report");
    connectFile(reportUnit, "quorvet.txt");
    FileConnection& connection = *findConnection(reportUnit);
    if (!refuseWithSeccomp(call, static_cast<int>(connection.handle), error)) sendToParent({-1, {}});
    writeStatement(connection, patternBytes(1025));
}

ChildReport raisedInChild(RefusedCall call, int error) {
    int ends[2];
    if (::pipe(ends) != 0) return {-2, {}};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        childPipe = ends[1];
        refusedScenario(call, error);
        sendToParent({0, {}});
    }
    ::close(ends[1]);
    ChildReport report{-2, {}};
    if (child < 0 || ::read(ends[0], &report, sizeof report) != sizeof report) report.number = -2;
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return report;
}

TEST_F(ConnectionPosixTest, EachSystemRefusalMapsToItsFailure) {
    struct Case {
        RefusedCall call;
        int error;
        int number;
    };
    const Case cases[] = {
        {RefusedCall::open, ENOENT, 6416},        {RefusedCall::open, ENOTDIR, 6416},
        {RefusedCall::open, EACCES, 6414},        {RefusedCall::open, EPERM, 6414},
        {RefusedCall::open, EROFS, 6414},         {RefusedCall::open, EISDIR, 6414},
        {RefusedCall::open, ETXTBSY, 6414},       {RefusedCall::open, EBUSY, 6414},
        {RefusedCall::open, EEXIST, 6415},        {RefusedCall::open, EMFILE, 6417},
        {RefusedCall::open, ENFILE, 6417},        {RefusedCall::open, ENAMETOOLONG, 6412},
        {RefusedCall::open, EINVAL, 6412},        {RefusedCall::open, ENOSPC, 6414},
        {RefusedCall::open, EIO, 6414},           {RefusedCall::write, ENOSPC, 6422},
        {RefusedCall::write, EDQUOT, 6422},       {RefusedCall::write, EFBIG, 6422},
        {RefusedCall::write, EACCES, 6421},       {RefusedCall::write, EPERM, 6421},
        {RefusedCall::write, EBADF, 6421},        {RefusedCall::write, EIO, 6421},
        {RefusedCall::write, EINVAL, 6421},       {RefusedCall::cut, ENOSPC, 6422},
        {RefusedCall::cut, EDQUOT, 6422},         {RefusedCall::cut, EFBIG, 6422},
        {RefusedCall::cut, EACCES, 6421},         {RefusedCall::cut, EPERM, 6421},
        {RefusedCall::cut, EBADF, 6421},          {RefusedCall::cut, EINVAL, 6421},
        {RefusedCall::cut, EIO, 6421},
    };
    // The child inherits the recorders; let it use the system's calls.
    platform::fileCalls = platform::systemFileCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call) << ", errno " << c.error);
        ChildReport report = raisedInChild(c.call, c.error);
        if (report.number == -1) GTEST_SKIP() << "seccomp filters are not available";
        EXPECT_EQ(report.number, c.number);
        FailureCategory category = c.call == RefusedCall::open ? FailureCategory::open : FailureCategory::write;
        EXPECT_EQ(report.category, category);
        fs::remove("quorvet.txt");
    }
}

}  // namespace
}  // namespace quorvet

#endif  // __linux__
