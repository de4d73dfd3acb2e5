#include "files/connection.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {
namespace {

using platform::FileAccess;
using platform::FileError;
using platform::fileCalls;

struct TableEntry {
    int unit;
    FileConnection* connection;  // null: the entry is free
};

TableEntry connectionTable[connectionTableSize];

std::string_view nameOf(const FileConnection& connection) {
    return {connection.fileName, connection.fileNameLength};
}

// What a user is told of a refusal: the failure number, which causes of
// one kind share, and a description that names the cause itself.
struct Refusal {
    int number;
    std::string_view description;
};

// Lack of space is F6422 whether a file is created, written or truncated.
bool lackOfSpace(FileError error) {
    return error == FileError::noSpace || error == FileError::quotaExceeded || error == FileError::tooLarge;
}

// The description of a cause that its failure number's own text does not name.
std::string_view causeOf(FileError error) {
    switch (error) {
        case FileError::quotaExceeded: return "disk quota exceeded";
        case FileError::tooLarge: return "file size limit reached";
        case FileError::readOnlyMedium: return "read-only file system";
        case FileError::busy: return "file in use by another program";
        case FileError::isFolder: return "a folder of that name, not a file";
        case FileError::notRegular: return "not a regular file (a pipe, socket or device)";
        case FileError::danglingLink: return "a link of that name points to a missing file";
        case FileError::linkLoop: return "a link of that name leads round a loop of links";
        case FileError::locked: return "another run of quorvet is writing the file";
        default: return {};
    }
}

Refusal refusal(int number, FileError error) {
    const std::string_view cause = causeOf(error);
    return {number, cause.empty() ? failure::describe(number) : cause};
}

Refusal openRefusal(FileError error) {
    if (lackOfSpace(error)) return refusal(failure::noSpace, error);
    switch (error) {
        case FileError::notFound: return refusal(failure::fileNotFound, error);
        // A link that leads nowhere answers no file, so it was to be created.
        case FileError::exists:
        case FileError::danglingLink:
        case FileError::linkLoop: return refusal(failure::fileExists, error);
        case FileError::tooManyOpen: return refusal(failure::tooManyOpenFiles, error);
        case FileError::invalidName: return refusal(failure::invalidName, error);
        case FileError::other: return {failure::accessDenied, "the system refused to open the file"};
        default: return refusal(failure::accessDenied, error);
    }
}

// A lock that the report's file could not be given: another run holds it,
// or the system (a file system without locks) refused.
Refusal lockRefusal(FileError error) {
    if (error == FileError::locked) return refusal(failure::accessDenied, error);
    return {failure::accessDenied, "the system refused to lock the file"};
}

// A refused buffer write or truncation. A file that a read-only file
// system let be connected for reading only is refused for that reason,
// which the description names, whatever the system answers for a write
// through a handle for reading (access denied, a bad descriptor, an
// invalid argument): the file's own permissions are not the cause.
Refusal writeRefusal(const FileConnection& connection, FileError error) {
    if (connection.onReadOnlyFileSystem && !lackOfSpace(error)) error = FileError::readOnlyMedium;
    return refusal(lackOfSpace(error) ? failure::noSpace : failure::writeRefused, error);
}

[[noreturn]] void raiseRefusal(FailureCategory category, Refusal refusal, std::string_view fileName) {
    raiseFailure(category, refusal.number, fileName, refusal.description);
}

// A connection and its buffer come from malloc, which answers a lack of
// memory with null and never throws (operator new, even its nothrow form,
// may end the process when not even its exception finds memory).
void release(FileConnection* connection) {
    std::free(connection->buffer);
    connection->~FileConnection();
    std::free(connection);
}

// Passes the buffered bytes to the file. The buffer is emptied before a
// refusal is raised: its bytes are lost, and nothing tries them again.
void writeBuffer(FileConnection& connection, FailureCategory category) {
    const unsigned char* bytes = connection.buffer;
    std::size_t remaining = connection.bufferedCount;
    connection.bufferedCount = 0;
    connection.pendingOutput = false;
    while (remaining > 0) {
        std::size_t put = 0;
        const FileError error = fileCalls.write(connection.handle, bytes, remaining, &put);
        if (error != FileError::none) raiseRefusal(category, writeRefusal(connection, error), nameOf(connection));
        if (put == 0) raiseFileFailure(category, failure::noSpace, nameOf(connection));
        if (put > remaining) put = remaining;
        connection.filePosition += static_cast<std::int64_t>(put);
        bytes += put;
        remaining -= put;
    }
}

}  // namespace

FileConnection* findConnection(int unit) {
    for (TableEntry& entry : connectionTable) {
        if (entry.connection != nullptr && entry.unit == unit) return entry.connection;
    }
    return nullptr;
}

void connectFile(int unit, const char* fileName) {
    std::string_view name = fileName;
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.size() > maxFileNameLength) name = name.substr(0, maxFileNameLength);
    char trimmed[maxFileNameLength + 1];
    std::memcpy(trimmed, name.data(), name.size());
    trimmed[name.size()] = '\0';
    name = {trimmed, name.size()};

    // The same file may not be connected to two units at once, whatever
    // name reaches it.
    platform::FileIdentity identity;
    if (fileCalls.exists(trimmed) && fileCalls.identify(trimmed, &identity)) {
        for (const TableEntry& entry : connectionTable) {
            const FileConnection* other = entry.connection;
            if (other != nullptr && entry.unit != unit && other->identityKnown &&
                other->identity.volume == identity.volume && other->identity.index == identity.index) {
                raiseFileFailure(FailureCategory::open, failure::alreadyConnected, name);
            }
        }
    }
    if (findConnection(unit) != nullptr) disconnectFile(unit);

    void* memory = std::malloc(sizeof(FileConnection));
    unsigned char* buffer = memory ? static_cast<unsigned char*>(std::malloc(connectionBufferSize)) : nullptr;
    if (buffer == nullptr) {
        std::free(memory);
        raiseGeneralFailure(failure::noMemoryForConnection);
    }
    FileConnection* connection = new (memory) FileConnection;
    connection->buffer = buffer;
    std::memcpy(connection->fileName, trimmed, name.size() + 1);
    connection->fileNameLength = name.size();

    // A missing file is created; an existing one is opened as it is, with
    // the first access the system grants.
    const bool createNew = !fileCalls.exists(trimmed);
    FileError error = FileError::none;
    FileError readWriteRefusal = FileError::none;
    for (FileAccess access : {FileAccess::readWrite, FileAccess::read, FileAccess::write}) {
        error = fileCalls.open(trimmed, access, createNew, &connection->handle);
        if (error == FileError::none) {
            connection->onReadOnlyFileSystem =
                access == FileAccess::read && readWriteRefusal == FileError::readOnlyMedium;
            break;
        }
        if (access == FileAccess::readWrite) readWriteRefusal = error;
    }
    if (error != FileError::none) {
        release(connection);
        raiseRefusal(FailureCategory::open, openRefusal(error), name);
    }
    // Taken before anything is read or written, so that a second run ends
    // here, leaving both files as they were.
    if (unit == reportUnit) {
        error = fileCalls.lock(connection->handle);
        if (error != FileError::none) {
            fileCalls.close(connection->handle);
            release(connection);
            raiseRefusal(FailureCategory::open, lockRefusal(error), name);
        }
    }
    connection->identityKnown = fileCalls.identifyOpen(connection->handle, &connection->identity);
    connection->truncationDone = createNew;  // a new file is empty: nothing to truncate

    for (TableEntry& entry : connectionTable) {
        if (entry.connection == nullptr) {
            entry = {unit, connection};
            return;
        }
    }
    fileCalls.close(connection->handle);
    release(connection);
    raiseFileFailure(FailureCategory::open, failure::connectionTableFull, name);
}

void disconnectFile(int unit) {
    for (TableEntry& entry : connectionTable) {
        if (entry.connection == nullptr || entry.unit != unit) continue;
        FileConnection& connection = *entry.connection;
        if (connection.truncationDone && connection.pendingOutput) {
            writeBuffer(connection, FailureCategory::close);
        }
        fileCalls.close(connection.handle);  // a refused close changes nothing
        release(entry.connection);
        entry.connection = nullptr;
        return;
    }
}

void closeAllConnections() {
    for (TableEntry& entry : connectionTable) {
        if (entry.connection != nullptr) disconnectFile(entry.unit);
    }
}

void beginWriteStatement(FileConnection& connection) {
    if (connection.truncationDone) return;
    // The first write empties the file from the next byte not yet read on,
    // so an old report never mixes with the new one; the writes follow
    // from there.
    const std::int64_t position = readPosition(connection);
    const FileError error = fileCalls.truncate(connection.handle, position);
    if (error != FileError::none) raiseRefusal(FailureCategory::write, writeRefusal(connection, error), nameOf(connection));
    connection.filePosition = position;
    connection.bufferedCount = 0;
    connection.readIndex = 0;
    connection.truncationDone = true;
}

void appendBytes(FileConnection& connection, const char* bytes, std::size_t count) {
    while (count > 0) {
        // A full buffer goes to the file only when another byte follows.
        if (connection.bufferedCount == connectionBufferSize) writeBuffer(connection, FailureCategory::write);
        std::size_t space = connectionBufferSize - connection.bufferedCount;
        std::size_t piece = count < space ? count : space;
        std::memcpy(connection.buffer + connection.bufferedCount, bytes, piece);
        connection.bufferedCount += piece;
        connection.pendingOutput = true;
        bytes += piece;
        count -= piece;
    }
}

bool refill(FileConnection& connection) {
    if (connection.readIndex < connection.bufferedCount) return true;
    // A file created at connection is empty: reading it just ends, and a
    // write after it truncates where reading stopped, as on any file.
    connection.truncationDone = false;
    std::size_t got = 0;
    const FileError error = fileCalls.read(connection.handle, connection.buffer, connectionBufferSize, &got);
    connection.bufferedCount = connection.readIndex = 0;
    if (error != FileError::none) {
        raiseFileFailure(FailureCategory::read, failure::readRefused, nameOf(connection));
    }
    if (got > connectionBufferSize) got = connectionBufferSize;
    connection.filePosition += static_cast<std::int64_t>(got);
    connection.bufferedCount = got;
    return got != 0;
}

std::int64_t readPosition(const FileConnection& connection) {
    const std::size_t pending = connection.bufferedCount - connection.readIndex;
    return connection.filePosition - static_cast<std::int64_t>(pending);
}

}  // namespace quorvet
