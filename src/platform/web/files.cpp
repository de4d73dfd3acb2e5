// Web only: the files are byte strings in memory, a handful of them, each
// named as the program names it. Handles point into a small table of open
// files, each with its own position. Nothing is refused but what the
// calls themselves must refuse: a missing file, one created twice, more
// open files than the table holds, and a write once memory runs out.
#include "platform/files.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/web/memory.h"

namespace quorvet::platform {
namespace {

constexpr std::size_t maxFiles = 8;
constexpr std::size_t maxOpen = 8;

struct MemoryFile {
    std::string name;
    std::string bytes;
    bool exists = false;
};

struct OpenFile {
    MemoryFile* file = nullptr;
    std::size_t position = 0;
};

MemoryFile files[maxFiles];
OpenFile openFiles[maxOpen];

MemoryFile* find(std::string_view name) {
    for (MemoryFile& file : files) {
        if (file.exists && file.name == name) return &file;
    }
    return nullptr;
}

MemoryFile* create(std::string_view name) {
    for (MemoryFile& file : files) {
        if (!file.exists) {
            file.name.assign(name);
            file.bytes.clear();
            file.exists = true;
            return &file;
        }
    }
    return nullptr;
}

// The handle of an open file is its table index plus one, so that no
// handle is zero.
OpenFile* openFile(FileHandle handle) {
    if (handle < 1 || handle > static_cast<FileHandle>(maxOpen)) return nullptr;
    OpenFile& open = openFiles[handle - 1];
    return open.file != nullptr ? &open : nullptr;
}

bool memoryExists(const char* name) { return find(name) != nullptr; }

bool memoryIdentify(const char* name, FileIdentity* identity) {
    const MemoryFile* file = find(name);
    if (file == nullptr) return false;
    *identity = {0, static_cast<std::uint64_t>(file - files) + 1};
    return true;
}

bool memoryIdentifyOpen(FileHandle handle, FileIdentity* identity) {
    const OpenFile* open = openFile(handle);
    if (open == nullptr) return false;
    *identity = {0, static_cast<std::uint64_t>(open->file - files) + 1};
    return true;
}

FileError memoryOpen(const char* name, FileAccess, bool createNew, FileHandle* handle) {
    for (std::size_t slot = 0; slot < maxOpen; ++slot) {
        if (openFiles[slot].file != nullptr) continue;
        MemoryFile* file = find(name);
        if (createNew && file != nullptr) return FileError::exists;
        if (!createNew && file == nullptr) return FileError::notFound;
        if (file == nullptr) file = create(name);
        if (file == nullptr) return FileError::noSpace;
        openFiles[slot] = {file, 0};
        *handle = static_cast<FileHandle>(slot + 1);
        return FileError::none;
    }
    return FileError::tooManyOpen;
}

FileError memoryRead(FileHandle handle, unsigned char* buffer, std::size_t size, std::size_t* got) {
    *got = 0;
    OpenFile* open = openFile(handle);
    if (open == nullptr) return FileError::other;
    const std::string& bytes = open->file->bytes;
    if (open->position < bytes.size()) {
        const std::size_t left = bytes.size() - open->position;
        *got = size < left ? size : left;
        std::memcpy(buffer, bytes.data() + open->position, *got);
        open->position += *got;
    }
    return FileError::none;
}

FileError memoryWrite(FileHandle handle, const unsigned char* bytes, std::size_t size, std::size_t* put) {
    *put = 0;
    OpenFile* open = openFile(handle);
    if (open == nullptr) return FileError::other;
    std::string& contents = open->file->bytes;
    // The page's memory is the medium: when it is full, the write is
    // refused for lack of space, as on a full disk.
    try {
        if (contents.size() < open->position + size) contents.resize(open->position + size);
    } catch (const std::bad_alloc&) {
        return FileError::noSpace;
    }
    std::memcpy(contents.data() + open->position, bytes, size);
    open->position += size;
    *put = size;
    return FileError::none;
}

// One run at a time uses the page's files: the lock is always free.
FileError memoryLock(FileHandle handle) {
    return openFile(handle) == nullptr ? FileError::other : FileError::none;
}

// Ends the file at `position` and goes on from there.
FileError memoryTruncate(FileHandle handle, std::int64_t position) {
    OpenFile* open = openFile(handle);
    if (open == nullptr || position < 0) return FileError::other;
    open->file->bytes.resize(static_cast<std::size_t>(position));
    open->position = static_cast<std::size_t>(position);
    return FileError::none;
}

FileError memoryClose(FileHandle handle) {
    OpenFile* open = openFile(handle);
    if (open == nullptr) return FileError::other;
    *open = {};
    return FileError::none;
}

}  // namespace

constexpr FileCalls systemFileCallTable{memoryExists, memoryIdentify, memoryIdentifyOpen, memoryOpen, memoryLock,
                                        memoryRead,   memoryWrite,    memoryTruncate,     memoryClose};

constinit FileCalls fileCalls = systemFileCallTable;

namespace web {

std::string& fileBytes(std::string_view name) {
    MemoryFile* file = find(name);
    if (file == nullptr) file = create(name);
    return file->bytes;
}

void forgetFiles() {
    for (OpenFile& open : openFiles) open = {};
    for (MemoryFile& file : files) {
        file.exists = false;
        file.bytes = std::string();  // its memory too
    }
}

}  // namespace web
}  // namespace quorvet::platform
