#include "platform/files.h"
namespace quorvet::platform {
FileCalls systemFileCalls() { return {}; }
FileCalls fileCalls = systemFileCalls();
}  // namespace quorvet::platform
