// The fixture of the file connection tests: each test runs in a fresh
// temporary folder with the file calls wrapped by recorders that pass to
// the system unless a test makes them refuse. Included by each file of
// connection tests, every one with its own recorders.
#pragma once

#include "failureTable.h"
#include <gtest/gtest.h>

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

#include "failureCapture.h"
#include "files/connection.h"
#include "platform/files.h"
#include "privateFolder.h"
#include "process/failure.h"

namespace quorvet {
namespace {

namespace fs = std::filesystem;
using platform::FileAccess;
using platform::FileError;
using platform::FileHandle;

// What the wrapped calls saw, and how a test makes them misbehave.
struct Injection {
    std::vector<FileAccess> openedWith;
    std::vector<bool> openedNew;
    FileError openRefusal[3] = {FileError::none, FileError::none, FileError::none};  // by access
    std::vector<std::size_t> writeSizes;
    FileError writeError = FileError::none;
    bool writePassesNothing = false;
    std::size_t writeLimit = 0;  // most bytes one write passes; 0: all
    std::vector<std::int64_t> truncatedAt;
    int locks = 0;
    FileError lockRefusal = FileError::none;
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

FileError injectedLock(FileHandle handle) {
    ++injection.locks;
    if (injection.lockRefusal != FileError::none) return injection.lockRefusal;
    return systemCalls.lock(handle);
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

FileError injectedTruncate(FileHandle handle, std::int64_t position) {
    injection.truncatedAt.push_back(position);
    return systemCalls.truncate(handle, position);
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

void writeStatement(FileConnection& connection, std::string_view bytes) {
    beginWriteStatement(connection);
    appendBytes(connection, bytes.data(), bytes.size());
}

// Another open file of the report: opened and locked as a second run of
// the program would, or only opened, as any other program does.
struct OtherOpening {
    FileHandle handle = 0;
    FileError opened = FileError::other;
    explicit OtherOpening(const char* name) {
        opened = systemCalls.open(name, FileAccess::readWrite, false, &handle);
    }
    ~OtherOpening() {
        if (opened == FileError::none) systemCalls.close(handle);
    }
    FileError lock() const { return systemCalls.lock(handle); }
};

inline const std::string anotherRunWrites = userWords::describedAs(6414, "locked");

class ConnectionTest : public FailureCatchingTest {
protected:
    void SetUp() override {
        injection = Injection{};
        // A new, empty folder for each test, inside the process's own. Its
        // name is short: on Windows a 259-character file name in it must
        // still fit the system's path limit.
        static int tests = 0;
        directory = fs::path(privateFolder()) / std::to_string(++tests);
        fs::remove_all(directory);
        ASSERT_TRUE(fs::create_directory(directory));
        previous = fs::current_path();
        fs::current_path(directory);
        platform::fileCalls.open = injectedOpen;
        platform::fileCalls.lock = injectedLock;
        platform::fileCalls.write = injectedWrite;
        platform::fileCalls.truncate = injectedTruncate;
        platform::fileCalls.read = injectedRead;
    }

    void TearDown() override {
        platform::fileCalls = platform::systemFileCalls();
        // A failed disconnection leaves its unit in the table; the second
        // pass closes it.
        for (int pass = 0; pass < 2; ++pass) {
            try {
                closeAllConnections();
            } catch (const RaisedFailure&) {
            }
        }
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

}  // namespace
}  // namespace quorvet
