// The program's arc cosine: a first attempt at 128 bits of fraction, which
// is off by less than 2^-117 and so leaves the rounding open only for an
// arc cosine that close to a midpoint (process/arcCosineAttempts.h).
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "process/arcCosine.h"

#include "process/arcCosineAttempts.h"

namespace quorvet {

ArcCosineOutcome arcCosineOf(double x) { return arcCosineAttempts::arcCosineFrom<4>(x); }

}  // namespace quorvet
