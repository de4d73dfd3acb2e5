// Interrupted system calls on Linux: a signal caught while a call waits
// makes the system call fail with EINTR, and the POSIX calls of the
// program's own tables make it again. Each case leaves the calling thread waiting in
// the call (a pipe with nobody on the other side, a child that goes on
// running); a helper thread sees it waiting there in /proc, interrupts it
// once, waits until it waits in the call again, and only then lets it end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/stderr.h"

namespace quorvet {
namespace {

namespace fs = std::filesystem;
using platform::FileAccess;
using platform::FileError;
using platform::FileHandle;
using platform::ProcessError;
using platform::ProcessHandle;

std::atomic<int> interruptions{0};

void countInterruption(int) { interruptions.fetch_add(1); }

// The system call that thread `tid` waits in; -1 when it is in none, -2
// when the system does not tell.
long waitingIn(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return -2;
    char text[128] = {};
    const ssize_t count = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (count <= 0) return -2;
    if (text[0] < '0' || text[0] > '9') return -1;  // "running", or "-1 ..." outside a call
    return std::strtol(text, nullptr, 10);
}

bool waitUntilIn(pid_t tid, long call, const std::atomic<bool>& done) {
    while (!done) {
        if (waitingIn(tid) == call) return true;
        std::this_thread::yield();
    }
    return false;
}

class Interrupted : public ::testing::Test {
protected:
    void SetUp() override {
        // Read by this thread, the file shows the read it is in. An
        // emulator such as qemu-user makes the host's system calls, which
        // /proc shows with the host's numbers: nothing here can be seen
        // waiting in a call of this program's own numbering.
        const long own = waitingIn(::gettid());
        if (own == -2) GTEST_SKIP() << "/proc does not show system calls";
        if (own != SYS_read) GTEST_SKIP() << "/proc numbers system calls as another processor does (emulated)";
        struct sigaction action = {};
        action.sa_handler = countInterruption;  // no SA_RESTART: the call fails with EINTR
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
    }
    void TearDown() override { ::sigaction(SIGUSR1, &saved, nullptr); }

    // Runs `operation`, which must wait in system call `call`, interrupts
    // it once there, and runs `release` when it waits there again. Returns
    // how many signals were caught.
    int interruptOnce(long call, const std::function<void()>& operation, const std::function<void()>& release) {
        interruptions = 0;
        std::atomic<bool> done{false};
        const pid_t tid = ::gettid();
        const pthread_t self = ::pthread_self();
        std::thread helper([&] {
            if (!waitUntilIn(tid, call, done)) return;
            ::pthread_kill(self, SIGUSR1);
            while (interruptions == 0 && !done) std::this_thread::yield();
            if (waitUntilIn(tid, call, done)) release();
        });
        operation();
        done = true;
        helper.join();
        return interruptions;
    }

    struct sigaction saved = {};
};

// Fills a pipe so that the next write of up to PIPE_BUF bytes waits;
// returns how many bytes it holds.
std::size_t fill(int writeEnd) {
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const char block[4096] = {};
    std::size_t held = 0;
    for (std::size_t size : {sizeof block, std::size_t{1}}) {
        for (ssize_t count; (count = ::write(writeEnd, block, size)) > 0;) held += static_cast<std::size_t>(count);
    }
    ::fcntl(writeEnd, F_SETFL, flags);
    return held;
}

std::string readExactly(int readEnd, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::read(readEnd, bytes.data() + done, size - done);
        if (count <= 0) return bytes.substr(0, done);
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

TEST_F(Interrupted, ReadTriesAgain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    unsigned char buffer[16] = {};
    std::size_t got = 0;
    FileError error = FileError::other;
    const int caught = interruptOnce(
        SYS_read,
        [&] {
            error = platform::systemFileCalls().read(ends[0], buffer, sizeof buffer, &got);
        },
        [&] { ASSERT_EQ(::write(ends[1], "7", 1), 1); });
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(error, FileError::none);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(buffer[0], '7');
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(Interrupted, WriteTriesAgain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::size_t held = fill(ends[1]);
    const unsigned char bytes[64] = {'a', 'b', 'c'};
    std::size_t put = 0;
    FileError error = FileError::other;
    const int caught = interruptOnce(
        SYS_write,
        [&] {
            error = platform::systemFileCalls().write(ends[1], bytes, sizeof bytes, &put);
        },
        [&] { readExactly(ends[0], held); });
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);  // nothing may wait once the call is over
    const std::string passed = readExactly(ends[0], put);
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(error, FileError::none);
    EXPECT_EQ(put, sizeof bytes);
    EXPECT_EQ(passed, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(Interrupted, LaunchWaitsAgain) {
    // The command runs until the helper ends it; it tells its process id
    // first, which the helper waits for. It also ends by itself, within a
    // second, once this test's process is gone, so that a test that fails
    // or is ended for taking too long leaves nothing running.
    const fs::path pidFile = fs::temp_directory_path() / ("quorvet-wait-" + std::to_string(::getpid()));
    // Through the shell, as "program fileName": the file's name is ignored.
    const std::string command = "echo $$ > '" + pidFile.string() + "'; while kill -0 " +
                                std::to_string(::getpid()) + " 2>/dev/null; do sleep 1; done; :";
    platform::LaunchResult result{platform::LaunchOutcome::editorNotStarted, -1, 0, {}};
    long pid = 0;
    const auto readPid = [&] {
        if (FILE* file = std::fopen(pidFile.c_str(), "r")) {
            if (std::fscanf(file, "%ld", &pid) != 1) pid = 0;
            std::fclose(file);
        }
    };
    // Waits at most ten seconds for the command to tell its process id.
    const auto awaitPid = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (readPid(); pid == 0 && std::chrono::steady_clock::now() < deadline; readPid()) {
            std::this_thread::yield();
        }
    };
    const int caught = interruptOnce(
        SYS_wait4, [&] { result = platform::runEditor(command, "600"); },
        [&] {
            awaitPid();
            if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        });
    if (result.outcome != platform::LaunchOutcome::finished) {
        // Left waiting for no one: ended here, and reaped.
        if (pid == 0) awaitPid();
        if (pid > 0) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), nullptr, 0);
        }
    }
    fs::remove(pidFile);
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(result.outcome, platform::LaunchOutcome::finished);
    EXPECT_EQ(result.status, 128 + SIGTERM);
}

TEST_F(Interrupted, StandardErrorWriteTriesAgain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::size_t held = fill(ends[1]);
    const int savedError = ::dup(STDERR_FILENO);
    ASSERT_GE(savedError, 0);
    ASSERT_EQ(::dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
    const std::string report = "\r\nrun-time error F6501";
    const int caught = interruptOnce(
        SYS_write, [&] { platform::writeStandardError(report.data(), report.size()); },
        [&] { readExactly(ends[0], held); });
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);  // nothing may wait once the call is over
    const std::string passed = readExactly(ends[0], report.size());
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(passed, report);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace quorvet
