#include "files/parameterFile.h"
namespace quorvet {
void readParameterSet(FileConnection&, ParameterSet&) {}
}  // namespace quorvet
