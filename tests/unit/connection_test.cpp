// File connections on Linux: connecting, cutting, buffered writes and
// reads, and the failure raised for each refusal. Each test runs in a fresh
// temporary directory with the file calls wrapped by recorders that pass to
// the system unless a test makes them refuse.
#if defined(__linux__)

#include <gtest/gtest.h>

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
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/connection.h"
#include "platform/files.h"
#include "process/failure.h"

namespace quorvet {
namespace {

namespace fs = std::filesystem;
using platform::FileAccess;
using platform::FileError;
using platform::FileHandle;

struct Raised {
    FailureCategory category;
    int number;
    std::string fileName;
    std::string description;
};

[[noreturn]] void throwRaised(const Failure& failure) {
    throw Raised{failure.category, failure.number, std::string(failure.fileName), std::string(failure.description)};
}

// What the wrapped calls saw, and how a test makes them misbehave.
struct Injection {
    std::vector<FileAccess> openedWith;
    std::vector<bool> openedNew;
    FileError openRefusal[3] = {FileError::none, FileError::none, FileError::none};  // by access
    std::vector<std::size_t> writeSizes;
    FileError writeError = FileError::none;
    bool writePassesNothing = false;
    std::size_t writeLimit = 0;  // most bytes one write passes; 0: all
    std::vector<std::int64_t> cutPositions;
    std::vector<std::size_t> readSizes;
    std::vector<std::size_t> readDelivered;
    FileError readError = FileError::none;
};

Injection injection;
const platform::FileCalls systemCalls = platform::systemFileCalls();

FileError injectedOpen(const char* name, FileAccess access, bool createNew, FileHandle* handle) {
    injection.openedWith.push_back(access);
    injection.openedNew.push_back(createNew);
    FileError refusal = injection.openRefusal[static_cast<int>(access)];
    if (refusal != FileError::none) return refusal;
    return systemCalls.open(name, access, createNew, handle);
}

FileError injectedWrite(FileHandle handle, const unsigned char* bytes, std::size_t size,
                        std::size_t* put) {
    injection.writeSizes.push_back(size);
    *put = 0;
    if (injection.writeError != FileError::none) return injection.writeError;
    if (injection.writePassesNothing) return FileError::none;
    if (injection.writeLimit != 0 && size > injection.writeLimit) size = injection.writeLimit;
    return systemCalls.write(handle, bytes, size, put);
}

FileError injectedCut(FileHandle handle, std::int64_t position) {
    injection.cutPositions.push_back(position);
    return systemCalls.cut(handle, position);
}

FileError injectedRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    injection.readSizes.push_back(size);
    *got = 0;
    if (injection.readError != FileError::none) return injection.readError;
    FileError error = systemCalls.read(handle, buffer, size, got);
    injection.readDelivered.push_back(*got);
    return error;
}

// Distinct bytes in every position of a 1024-byte piece, CR LF included.
std::string patternBytes(std::size_t count, unsigned seed = 1) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

std::string fileText(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& name, std::string_view text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

template <typename Action>
Raised failureOf(Action action) {
    try {
        action();
    } catch (const Raised& raised) {
        return raised;
    }
    ADD_FAILURE() << "no failure was raised";
    return {FailureCategory::general, 0, {}, {}};
}

void writeStatement(FileConnection& connection, std::string_view bytes) {
    beginWriteStatement(connection);
    appendBytes(connection, bytes.data(), bytes.size());
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        injection = Injection{};
        std::string pattern = (fs::temp_directory_path() / "quorvet-conn-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        previous = fs::current_path();
        fs::current_path(directory);
        setFailureHook(throwRaised);
        platform::fileCalls.open = injectedOpen;
        platform::fileCalls.write = injectedWrite;
        platform::fileCalls.cut = injectedCut;
        platform::fileCalls.read = injectedRead;
    }

    void TearDown() override {
        platform::fileCalls = platform::systemFileCalls();
        // A failed disconnection leaves its unit in the table; the second
        // pass closes it.
        for (int pass = 0; pass < 2; ++pass) {
            try {
                closeAllConnections();
            } catch (const Raised&) {
            }
        }
        setFailureHook(nullptr);
        fs::current_path(previous);
        fs::remove_all(directory);
    }

    FileConnection& connect(int unit, const char* name) {
        connectFile(unit, name);
        FileConnection* connection = findConnection(unit);
        if (connection == nullptr) throw std::runtime_error("unit not connected");
        return *connection;
    }

    fs::path directory;
    fs::path previous;
};

TEST_F(ConnectionTest, MissingFileIsCreatedEmptyInWriteModeAndReadsAsEndAtOnce) {
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    EXPECT_EQ(injection.openedNew, std::vector<bool>{true});
    EXPECT_EQ(injection.openedWith, std::vector<FileAccess>{FileAccess::readWrite});
    EXPECT_TRUE(connection.writeMode);
    ASSERT_TRUE(fs::is_regular_file("quorvet.ent"));
    EXPECT_EQ(fs::file_size("quorvet.ent"), 0u);

    EXPECT_EQ(takeByte(connection), -1);
    EXPECT_FALSE(connection.writeMode);
    EXPECT_EQ(takeByte(connection), -1);
    closeAllConnections();
    EXPECT_TRUE(injection.writeSizes.empty());
    EXPECT_EQ(fs::file_size("quorvet.ent"), 0u);
}

TEST_F(ConnectionTest, ExistingFileKeepsItsContentsUntilTheFirstWriteStatement) {
    const std::string old = patternBytes(5000, 3);
    writeText("quorvet.txt", old);
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    EXPECT_EQ(injection.openedNew, std::vector<bool>{false});
    EXPECT_FALSE(connection.writeMode);
    EXPECT_EQ(fileText("quorvet.txt"), old);

    beginWriteStatement(connection);
    EXPECT_EQ(injection.cutPositions, std::vector<std::int64_t>{0});
    EXPECT_EQ(fs::file_size("quorvet.txt"), 0u);
    EXPECT_TRUE(connection.writeMode);
    appendBytes(connection, "new\r\n", 5);
    writeStatement(connection, "more\r\n");
    EXPECT_EQ(injection.cutPositions.size(), 1u);
    disconnectFile(reportUnit);
    EXPECT_EQ(fileText("quorvet.txt"), "new\r\nmore\r\n");
}

TEST_F(ConnectionTest, CreatedFileIsNeverCut) {
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    writeStatement(connection, "abc");
    disconnectFile(reportUnit);
    EXPECT_TRUE(injection.cutPositions.empty());
    EXPECT_EQ(fileText("quorvet.txt"), "abc");
}

TEST_F(ConnectionTest, FileWhoseLengthEqualsThePositionIsLeftUnchanged) {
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

TEST_F(ConnectionTest, AccessFallsBackFromReadWriteToReadToWrite) {
    struct Case {
        FileError readWrite, read, write;
        std::vector<FileAccess> tried;  // the last one is granted
    };
    const Case cases[] = {
        {FileError::none, FileError::none, FileError::none, {FileAccess::readWrite}},
        {FileError::accessDenied, FileError::none, FileError::none,
         {FileAccess::readWrite, FileAccess::read}},
        {FileError::accessDenied, FileError::accessDenied, FileError::none,
         {FileAccess::readWrite, FileAccess::read, FileAccess::write}},
    };
    writeText("quorvet.ent", "1\r\n");
    for (const Case& c : cases) {
        injection.openedWith.clear();
        injection.openRefusal[0] = c.readWrite;
        injection.openRefusal[1] = c.read;
        injection.openRefusal[2] = c.write;
        connect(parameterUnit, "quorvet.ent");
        EXPECT_EQ(injection.openedWith, c.tried);
        disconnectFile(parameterUnit);
    }
}

TEST_F(ConnectionTest, ThreeRefusedAttemptsFailWithTheLastRefusal) {
    injection.openRefusal[0] = FileError::notFound;
    injection.openRefusal[1] = FileError::notFound;
    injection.openRefusal[2] = FileError::accessDenied;
    Raised raised = failureOf([] { connectFile(reportUnit, " quorvet.txt "); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6414);
    EXPECT_EQ(raised.fileName, "quorvet.txt");
    EXPECT_EQ(injection.openedWith.size(), 3u);
    EXPECT_EQ(findConnection(reportUnit), nullptr);
}

TEST_F(ConnectionTest, NameLosesSurroundingBlanksAndIsCutAt259Characters) {
    FileConnection& blanks = connect(parameterUnit, "   my report.txt  ");
    EXPECT_EQ(std::string(blanks.fileName, blanks.fileNameLength), "my report.txt");
    EXPECT_TRUE(fs::exists("my report.txt"));

    // 200 + "/" + 58 characters survive the cut; the 41 after them do not.
    const std::string folder(200, 'x');
    const std::string kept = folder + "/" + std::string(58, 'y');
    fs::create_directory(folder);
    FileConnection& cut = connect(reportUnit, ("  " + kept + std::string(41, 'z') + " ").c_str());
    EXPECT_EQ(cut.fileNameLength, 259u);
    EXPECT_EQ(std::string(cut.fileName), kept);
    EXPECT_TRUE(fs::exists(kept));

    // A 259-character name is still too long for one component.
    Raised raised = failureOf([] { connectFile(7, (" " + std::string(300, 'a')).c_str()); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6412);
    EXPECT_EQ(raised.fileName, std::string(259, 'a'));
}

TEST_F(ConnectionTest, SameFileOnAnotherUnitIsRefusedWhateverNameReachesIt) {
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

TEST_F(ConnectionTest, SixtySecondConnectionFindsTheTableFull) {
    for (int unit = 1; unit <= connectionTableSize; ++unit) {
        connectFile(unit, ("f" + std::to_string(unit)).c_str());
    }
    Raised raised = failureOf([] { connectFile(99, "f99"); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6418);
    EXPECT_EQ(raised.fileName, "f99");
    EXPECT_EQ(findConnection(99), nullptr);

    disconnectFile(30);
    connectFile(99, "f99");
    EXPECT_NE(findConnection(99), nullptr);
}

TEST_F(ConnectionTest, ReportReachesTheFileIn1024BytePiecesAndTheRestAtDisconnection) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> whileWriting;
        std::vector<std::size_t> atDisconnection;
    };
    const Case cases[] = {
        {1, {}, {1}},
        {1024, {}, {1024}},
        {1025, {1024}, {1}},
        {2048, {1024}, {1024}},
        {3000, {1024, 1024}, {952}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        injection.writeSizes.clear();
        FileConnection& connection = connect(reportUnit, "quorvet.txt");
        // Blocks of 100 bytes, so records straddle the pieces.
        const std::string report = patternBytes(c.length);
        for (std::size_t at = 0; at < report.size(); at += 100) {
            writeStatement(connection, std::string_view(report).substr(at, 100));
        }
        EXPECT_EQ(injection.writeSizes, c.whileWriting);
        disconnectFile(reportUnit);
        std::vector<std::size_t> all = c.whileWriting;
        all.insert(all.end(), c.atDisconnection.begin(), c.atDisconnection.end());
        EXPECT_EQ(injection.writeSizes, all);
        EXPECT_EQ(fileText("quorvet.txt"), report);
    }
}

TEST_F(ConnectionTest, EndOfRunWritesEveryUnitsBufferedBytesInTableOrder) {
    FileConnection& first = connect(reportUnit, "a.txt");
    FileConnection& second = connect(7, "b.txt");
    writeStatement(second, "second");
    writeStatement(first, "first unit");
    closeAllConnections();
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{10, 6}));
    EXPECT_EQ(fileText("a.txt"), "first unit");
    EXPECT_EQ(fileText("b.txt"), "second");
    EXPECT_EQ(findConnection(reportUnit), nullptr);
    EXPECT_EQ(findConnection(7), nullptr);
}

TEST_F(ConnectionTest, PartialWriteGoesOnWithTheRest) {
    injection.writeLimit = 300;
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    const std::string report = patternBytes(1500);
    writeStatement(connection, report);
    disconnectFile(reportUnit);
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{1024, 724, 424, 124, 476, 176}));
    EXPECT_EQ(fileText("quorvet.txt"), report);
}

TEST_F(ConnectionTest, WriteThatPassesNoByteIsLackOfSpace) {
    injection.writePassesNothing = true;
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    Raised raised = failureOf([&] { writeStatement(connection, patternBytes(1025)); });
    EXPECT_EQ(raised.category, FailureCategory::write);
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "quorvet.txt");

    connect(7, "other.txt");
    writeStatement(*findConnection(7), "x");
    raised = failureOf([] { disconnectFile(7); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "other.txt");
}

TEST_F(ConnectionTest, RefusedBufferIsLostAndNeverTriedAgain) {
    injection.writeError = FileError::accessDenied;
    FileConnection& report = connect(reportUnit, "quorvet.txt");
    Raised raised = failureOf([&] { writeStatement(report, patternBytes(1030)); });
    EXPECT_EQ(raised.category, FailureCategory::write);
    EXPECT_EQ(raised.number, 6421);
    EXPECT_EQ(injection.writeSizes, std::vector<std::size_t>{1024});

    FileConnection& other = connect(7, "other.txt");
    writeStatement(other, "tail");
    raised = failureOf([] { disconnectFile(7); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6421);
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{1024, 4}));

    closeAllConnections();
    EXPECT_EQ(injection.writeSizes, (std::vector<std::size_t>{1024, 4}));
    EXPECT_EQ(findConnection(reportUnit), nullptr);
    EXPECT_EQ(findConnection(7), nullptr);
    EXPECT_EQ(fs::file_size("quorvet.txt"), 0u);
    EXPECT_EQ(fs::file_size("other.txt"), 0u);
}

TEST_F(ConnectionTest, FileIsReadInPiecesOfUpTo1024BytesUntilItsEnd) {
    const std::string parameters = patternBytes(2500, 5);
    writeText("quorvet.ent", parameters);
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    std::string got;
    for (int byte = takeByte(connection); byte >= 0; byte = takeByte(connection)) {
        got.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(got, parameters);
    EXPECT_EQ(injection.readSizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024}));
    EXPECT_EQ(injection.readDelivered, (std::vector<std::size_t>{1024, 1024, 452, 0}));
    EXPECT_EQ(takeByte(connection), -1);
}

// The reader's view: a piece stays pending until all of it is consumed,
// and only then does refill read the next one.
TEST_F(ConnectionTest, PendingBytesHoldEachPieceUntilItIsConsumed) {
    const std::string parameters = patternBytes(2500, 5);
    writeText("quorvet.ent", parameters);
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    EXPECT_TRUE(pendingBytes(connection).empty());
    std::string got;
    std::vector<std::size_t> pieceSizes;
    while (refill(connection)) {
        const std::span<const unsigned char> piece = pendingBytes(connection);
        pieceSizes.push_back(piece.size());
        got.append(piece.begin(), piece.end());
        const std::size_t half = piece.size() / 2;
        consume(connection, half);
        ASSERT_TRUE(refill(connection));
        EXPECT_EQ(pendingBytes(connection).data(), piece.data() + half);
        EXPECT_EQ(pendingBytes(connection).size(), piece.size() - half);
        consume(connection, piece.size() - half);
    }
    EXPECT_EQ(got, parameters);
    EXPECT_EQ(pieceSizes, (std::vector<std::size_t>{1024, 1024, 452}));
    EXPECT_EQ(injection.readDelivered, (std::vector<std::size_t>{1024, 1024, 452, 0}));
    EXPECT_FALSE(refill(connection));
}

// The first write statement cuts the file at the next byte not yet taken,
// wherever that lies in the buffer's pieces.
TEST_F(ConnectionTest, FirstWriteStatementCutsWhereReadingStopped) {
    const std::string old = patternBytes(2500, 9);
    for (std::size_t taken : {0u, 1u, 1023u, 1024u, 1025u, 2499u, 2500u}) {
        writeText("quorvet.txt", old);
        injection.cutPositions.clear();
        FileConnection& connection = connect(reportUnit, "quorvet.txt");
        for (std::size_t i = 0; i < taken; ++i) ASSERT_GE(takeByte(connection), 0) << i;
        beginWriteStatement(connection);
        const std::vector<std::int64_t> cutAt{static_cast<std::int64_t>(taken)};
        EXPECT_EQ(injection.cutPositions, cutAt) << taken;
        EXPECT_EQ(fileText("quorvet.txt"), old.substr(0, taken)) << taken;
        disconnectFile(reportUnit);
    }
}

TEST_F(ConnectionTest, RefusedReadIsF6500) {
    writeText("quorvet.ent", "1\r\n");
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    injection.readError = FileError::other;
    Raised raised = failureOf([&] { takeByte(connection); });
    EXPECT_EQ(raised.category, FailureCategory::read);
    EXPECT_EQ(raised.number, 6500);
    EXPECT_EQ(raised.fileName, "quorvet.ent");
}

// Refusing the wider accesses leaves the system's own refusal of the
// transfer itself, which holds for root too.
TEST_F(ConnectionTest, WriteOnlyParameterFileCannotBeRead) {
    writeText("quorvet.ent", "1\r\n");
    injection.openRefusal[0] = FileError::accessDenied;
    injection.openRefusal[1] = FileError::accessDenied;
    FileConnection& connection = connect(parameterUnit, "quorvet.ent");
    ASSERT_EQ(injection.openedWith,
              (std::vector<FileAccess>{FileAccess::readWrite, FileAccess::read, FileAccess::write}));
    Raised raised = failureOf([&] { takeByte(connection); });
    EXPECT_EQ(raised.category, FailureCategory::read);
    EXPECT_EQ(raised.number, 6500);
}

TEST_F(ConnectionTest, ReadOnlyReportFailsAtTheCutOrElseAtItsFirstBufferWrite) {
    injection.openRefusal[0] = FileError::accessDenied;

    writeText("quorvet.txt", "old report");
    FileConnection& full = connect(reportUnit, "quorvet.txt");
    ASSERT_EQ(injection.openedWith, (std::vector<FileAccess>{FileAccess::readWrite, FileAccess::read}));
    Raised raised = failureOf([&] { beginWriteStatement(full); });
    EXPECT_EQ(raised.category, FailureCategory::write);
    EXPECT_EQ(raised.number, 6421);
    EXPECT_EQ(fileText("quorvet.txt"), "old report");
    disconnectFile(reportUnit);

    writeText("empty.txt", "");
    FileConnection& empty = connect(reportUnit, "empty.txt");
    writeStatement(empty, "short report");
    raised = failureOf([] { disconnectFile(reportUnit); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6421);
    EXPECT_EQ(raised.fileName, "empty.txt");
}

TEST_F(ConnectionTest, ReportWithoutRoomFailsAtDisconnection) {
    FileConnection& connection = connect(reportUnit, "quorvet.txt");
    writeStatement(connection, "report\r\n");
    injection.writeError = FileError::noSpace;
    Raised raised = failureOf([] { disconnectFile(reportUnit); });
    EXPECT_EQ(raised.category, FailureCategory::close);
    EXPECT_EQ(raised.number, 6422);
    EXPECT_EQ(raised.fileName, "quorvet.txt");
    EXPECT_EQ(raised.description, "no space left on the device");
}

TEST_F(ConnectionTest, OnlyRegularFilesAreConnected) {
    writeText("plain", "");
    fs::create_directory("folder");
    ASSERT_EQ(::mkfifo("fifo", 0666), 0);
    fs::create_symlink("/dev/null", "device");
    fs::create_symlink("nowhere", "dangling");
    fs::create_symlink("loop", "loop");
    const char* notRegular = "not a regular file (a pipe, socket or device)";
    struct Case {
        const char* name;
        int number;
        const char* description;
    };
    const Case cases[] = {
        {"folder", 6414, "a folder of that name, not a file"},
        {"fifo", 6414, notRegular},
        {"device", 6414, notRegular},
        {"dangling", 6415, "a link of that name points to a missing file"},
        {"loop", 6415, "a link of that name leads round a loop of links"},
        {"missing/quorvet.txt", 6416, "file or folder not found"},
        {"plain/quorvet.txt", 6416, "file or folder not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raised raised = failureOf([&] { connectFile(reportUnit, c.name); });
        EXPECT_EQ(raised.category, FailureCategory::open);
        EXPECT_EQ(raised.number, c.number);
        EXPECT_EQ(raised.description, c.description);
    }
    // Nothing was created through a link, and the pipe is still a pipe.
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_TRUE(fs::is_fifo("fifo"));
}

TEST_F(ConnectionTest, FileThatAppearsBeforeItIsCreatedIsF6415) {
    writeText("quorvet.txt", "someone else's");
    platform::fileCalls.exists = [](const char*) { return false; };
    Raised raised = failureOf([] { connectFile(reportUnit, "quorvet.txt"); });
    EXPECT_EQ(raised.category, FailureCategory::open);
    EXPECT_EQ(raised.number, 6415);
    EXPECT_EQ(injection.openedNew, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fileText("quorvet.txt"), "someone else's");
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

void refusedScenario(RefusedCall call, int error) {
    setFailureHook(sendRaised);
    if (call == RefusedCall::open) {
        if (!refuseWithSeccomp(call, -1, error)) sendToParent({-1, {}, {}});
        connectFile(reportUnit, "quorvet.txt");
        return;
    }
    if (call == RefusedCall::cut) writeText("quorvet.txt", "old report");
    connectFile(reportUnit, "quorvet.txt");
    FileConnection& connection = *findConnection(reportUnit);
    if (!refuseWithSeccomp(call, static_cast<int>(connection.handle), error)) sendToParent({-1, {}, {}});
    writeStatement(connection, patternBytes(1025));
}

ChildReport raisedInChild(RefusedCall call, int error) {
    int ends[2];
    if (::pipe(ends) != 0) return {-2, {}, {}};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        childPipe = ends[1];
        refusedScenario(call, error);
        sendToParent({0, {}, {}});
    }
    ::close(ends[1]);
    ChildReport report{-2, {}, {}};
    if (child < 0 || ::read(ends[0], &report, sizeof report) != sizeof report) report.number = -2;
    ::close(ends[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return report;
}

TEST_F(ConnectionTest, EachSystemRefusalMapsToItsFailure) {
    // The descriptions that more than one cause share.
    const char* denied = "access denied";
    const char* notFound = "file or folder not found";
    const char* noSpace = "no space left on the device";
    const char* quota = "disk quota exceeded";
    const char* tooLarge = "file size limit reached";
    const char* readOnly = "read-only file system";
    const char* busy = "file in use by another program";
    const char* refused = "write refused";
    const char* tooMany = "too many open files";
    const char* invalid = "invalid file name";
    struct Case {
        RefusedCall call;
        int error;
        int number;
        const char* description;
    };
    const Case cases[] = {
        {RefusedCall::open, ENOENT, 6416, notFound},
        {RefusedCall::open, ENOTDIR, 6416, notFound},
        {RefusedCall::open, EACCES, 6414, denied},
        {RefusedCall::open, EPERM, 6414, denied},
        {RefusedCall::open, EROFS, 6414, readOnly},
        {RefusedCall::open, EISDIR, 6414, "a folder of that name, not a file"},
        {RefusedCall::open, ETXTBSY, 6414, busy},
        {RefusedCall::open, EBUSY, 6414, busy},
        {RefusedCall::open, EAGAIN, 6414, busy},
        {RefusedCall::open, ENXIO, 6414, "not a regular file (a pipe, socket or device)"},
        {RefusedCall::open, ENODEV, 6414, "not a regular file (a pipe, socket or device)"},
        {RefusedCall::open, EEXIST, 6415, "file created by another program meanwhile"},
        {RefusedCall::open, ELOOP, 6415, "a link of that name leads round a loop of links"},
        {RefusedCall::open, EMFILE, 6417, tooMany},
        {RefusedCall::open, ENFILE, 6417, tooMany},
        {RefusedCall::open, ENAMETOOLONG, 6412, invalid},
        {RefusedCall::open, EINVAL, 6412, invalid},
        {RefusedCall::open, ENOSPC, 6422, noSpace},
        {RefusedCall::open, EDQUOT, 6422, quota},
        {RefusedCall::open, EIO, 6414, "the system refused to open the file"},
        {RefusedCall::open, ENOMEM, 6414, "the system refused to open the file"},
        {RefusedCall::write, ENOSPC, 6422, noSpace},
        {RefusedCall::write, EDQUOT, 6422, quota},
        {RefusedCall::write, EFBIG, 6422, tooLarge},
        {RefusedCall::write, EACCES, 6421, refused},
        {RefusedCall::write, EPERM, 6421, refused},
        {RefusedCall::write, EBADF, 6421, refused},
        {RefusedCall::write, EIO, 6421, refused},
        {RefusedCall::write, EINVAL, 6421, refused},
        {RefusedCall::write, EROFS, 6421, readOnly},
        {RefusedCall::cut, ENOSPC, 6422, noSpace},
        {RefusedCall::cut, EDQUOT, 6422, quota},
        {RefusedCall::cut, EFBIG, 6422, tooLarge},
        {RefusedCall::cut, EACCES, 6421, refused},
        {RefusedCall::cut, EPERM, 6421, refused},
        {RefusedCall::cut, EBADF, 6421, refused},
        {RefusedCall::cut, EINVAL, 6421, refused},
        {RefusedCall::cut, EIO, 6421, refused},
        {RefusedCall::cut, EROFS, 6421, readOnly},
        {RefusedCall::cut, ETXTBSY, 6421, busy},
    };
    // The child inherits the recorders; let it use the system's calls.
    platform::fileCalls = platform::systemFileCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << static_cast<int>(c.call) << ", errno " << c.error);
        ChildReport report = raisedInChild(c.call, c.error);
        if (report.number == -1) GTEST_SKIP() << "seccomp filters are not available";
        EXPECT_EQ(report.number, c.number);
        EXPECT_STREQ(report.description, c.description);
        FailureCategory category = c.call == RefusedCall::open ? FailureCategory::open : FailureCategory::write;
        EXPECT_EQ(report.category, category);
        fs::remove("quorvet.txt");
    }
}

}  // namespace
}  // namespace quorvet

#endif  // __linux__
