#include "files/connection.h"
namespace quorvet {
void connectFile(int, const char*) {}
void disconnectFile(int) {}
void closeAllConnections() {}
FileConnection* findConnection(int) { return nullptr; }
void beginWriteStatement(FileConnection&) {}
void appendBytes(FileConnection&, const char*, std::size_t) {}
int refillAndTake(FileConnection&) { return -1; }
}  // namespace quorvet
