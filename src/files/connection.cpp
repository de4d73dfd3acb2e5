#include "files/connection.h"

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

int openFailureNumber(FileError error) {
    switch (error) {
        case FileError::notFound: return failure::fileNotFound;
        case FileError::exists: return failure::fileExists;
        case FileError::tooManyOpen: return failure::tooManyOpenFiles;
        case FileError::invalidName: return failure::invalidName;
        default: return failure::accessDenied;  // refusals of every other kind
    }
}

// A refused buffer write or cut: lack of space, or a refusal of any other kind.
int writeFailureNumber(FileError error) {
    return error == FileError::noSpace ? failure::noSpace : failure::writeRefused;
}

void release(FileConnection* connection) {
    delete[] connection->buffer;
    delete connection;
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
        FileError error = fileCalls.write(connection.handle, bytes, remaining, &put);
        if (error != FileError::none) {
            raiseFileFailure(category, writeFailureNumber(error), nameOf(connection));
        }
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

    FileConnection* connection = new (std::nothrow) FileConnection;
    unsigned char* buffer = connection ? new (std::nothrow) unsigned char[connectionBufferSize] : nullptr;
    if (buffer == nullptr) {
        delete connection;
        raiseGeneralFailure(failure::noMemoryForConnection);
    }
    connection->buffer = buffer;
    std::memcpy(connection->fileName, trimmed, name.size() + 1);
    connection->fileNameLength = name.size();

    // A missing file is created; an existing one is opened as it is, with
    // the first access the system grants.
    const bool createNew = !fileCalls.exists(trimmed);
    FileError error = FileError::none;
    for (FileAccess access : {FileAccess::readWrite, FileAccess::read, FileAccess::write}) {
        error = fileCalls.open(trimmed, access, createNew, &connection->handle);
        if (error == FileError::none) break;
    }
    if (error != FileError::none) {
        release(connection);
        raiseFileFailure(FailureCategory::open, openFailureNumber(error), name);
    }
    connection->identityKnown = fileCalls.identifyOpen(connection->handle, &connection->identity);
    connection->writeMode = createNew;  // a new file is empty: nothing to cut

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
        if (connection.writeMode && connection.pendingOutput) {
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
    if (connection.writeMode) return;
    // The first write empties the file from the current position on, so an
    // old report never mixes with the new one.
    const std::int64_t position = readPosition(connection);
    FileError error = fileCalls.cut(connection.handle, position);
    if (error != FileError::none) {
        raiseFileFailure(FailureCategory::write, writeFailureNumber(error), nameOf(connection));
    }
    connection.filePosition = position;
    connection.bufferedCount = 0;
    connection.readIndex = 0;
    connection.writeMode = true;
}

void appendBytes(FileConnection& connection, const char* bytes, std::size_t count) {
    while (count > 0) {
        // A full buffer goes to the file only when another byte follows.
        if (connection.bufferedCount == connectionBufferSize) writeBuffer(connection, FailureCategory::write);
        std::size_t room = connectionBufferSize - connection.bufferedCount;
        std::size_t piece = count < room ? count : room;
        std::memcpy(connection.buffer + connection.bufferedCount, bytes, piece);
        connection.bufferedCount += piece;
        connection.pendingOutput = true;
        bytes += piece;
        count -= piece;
    }
}

bool refill(FileConnection& connection) {
    if (connection.readIndex < connection.bufferedCount) return true;
    // A file created at connection is empty: reading it just ends.
    connection.writeMode = false;
    std::size_t got = 0;
    FileError error = fileCalls.read(connection.handle, connection.buffer, connectionBufferSize, &got);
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
