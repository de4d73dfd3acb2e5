// The parameter file: seven values, one to a line, in a fixed order.
#pragma once

#include "calc/parameterSet.h"
#include "files/connection.h"

namespace quorvet {

// Reads the seven values from the connected parameter file. Ends the run
// with a read failure on the first value that is missing or malformed.
void readParameterSet(FileConnection& connection, ParameterSet& parameters);

}  // namespace quorvet
