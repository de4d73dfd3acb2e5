// Numbered connections (units) between the program and its files: unit 5
// for the parameter file, unit 6 for the report. Bytes pass through a
// 1024-byte buffer in each direction, unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files.h"

namespace quorvet {

inline constexpr int parameterUnit = 5;
inline constexpr int reportUnit = 6;
inline constexpr std::size_t connectionBufferSize = 1024;
inline constexpr int connectionTableSize = 61;
inline constexpr std::size_t maxFileNameLength = 259;

struct FileConnection {
    char fileName[maxFileNameLength + 1] = {};
    std::size_t fileNameLength = 0;
    platform::FileHandle handle = 0;
    platform::FileIdentity identity{};
    bool identityKnown = false;
    unsigned char* buffer = nullptr;  // connectionBufferSize bytes
    std::size_t bufferedCount = 0;    // bytes held in buffer
    std::size_t readIndex = 0;        // reading: next byte of buffer to deliver
    std::int64_t filePosition = 0;    // offset of the end of the data read into or written from buffer
    bool truncationDone = false;      // truncated (or created empty): no truncation pending
    bool pendingOutput = false;       // buffer holds written bytes not yet in the file
    bool onReadOnlyFileSystem = false;  // connected for reading only: the file system refused writing
};

// Connects `unit` to the named file, creating it empty when missing. Ends
// the run with an open failure when the system refuses. The report unit's
// file is locked against every other run of the program, whatever name or
// link leads it there, until the unit is disconnected: a second run ends
// at its connection with F6414, and programs that take no lock read and
// write the file as before.
void connectFile(int unit, const char* fileName);

// Writes what is still buffered, closes the file (which gives back its
// lock) and frees the unit.
void disconnectFile(int unit);

// Disconnects every unit still connected, in table order.
void closeAllConnections();

// The connection of a connected unit, or null.
FileConnection* findConnection(int unit);

// Writing: each write statement (one report block) begins with
// beginWriteStatement, which the first time truncates the file where
// reading stopped (at its start when nothing was read); the writes go on
// from there.
void beginWriteStatement(FileConnection& connection);
void appendBytes(FileConnection& connection, const char* bytes, std::size_t count);

// Reading: the bytes of the buffer not yet taken, which a reader may scan
// in place, and consume(n) takes the first n of them.
inline std::span<const unsigned char> pendingBytes(const FileConnection& connection) {
    return {connection.buffer + connection.readIndex, connection.bufferedCount - connection.readIndex};
}
inline void consume(FileConnection& connection, std::size_t count) { connection.readIndex += count; }

// Makes sure a byte is pending: once every pending byte is taken, reads the
// file's next piece into the buffer. False at the end of the file; ends the
// run with F6500 when the system refuses the read.
bool refill(FileConnection& connection);

// The next byte of the file, taken, or -1 at its end.
inline int takeByte(FileConnection& connection) {
    if (pendingBytes(connection).empty() && !refill(connection)) return -1;
    const unsigned char byte = pendingBytes(connection).front();
    consume(connection, 1);
    return byte;
}

// The offset in the file of the next byte not yet taken.
std::int64_t readPosition(const FileConnection& connection);

}  // namespace quorvet
