// The calculation and its standard functions count on doubles rounded to
// 53 bits at every operation: the report's digits, the faults found from
// values and the exact sums and products of the power all depend on it. A
// build that keeps doubles wider between operations (the x87 unit of
// 32-bit x86) is refused.
#pragma once

#include <cfloat>

#if FLT_EVAL_METHOD != 0
#error "doubles must be rounded to 53 bits at every operation, but this build evaluates them wider (FLT_EVAL_METHOD is not 0); on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif
