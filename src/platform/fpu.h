// The processor's floating-point control: traps for the faults that end
// the run, and a quiet mode for work whose faults must not trap.
#pragma once

#include <cfenv>

namespace quorvet::platform {

enum class FloatFault : unsigned char { invalid, divideByZero, overflow };

// Called at the faulting operation, before its result is used; it ends the
// run and never returns.
using FloatFaultHandler = void (*)(FloatFault fault);

// Sets round-to-nearest, unmasks invalid operation, division by zero and
// overflow, and routes their traps to `handler`. Returns false when the
// processor cannot trap.
bool armFloatingPointTraps(FloatFaultHandler handler);

// Saves the floating-point environment, clears its flags and masks every
// trap; `resumeFloatingPoint` clears the flags raised meanwhile and puts
// the saved environment back.
struct FloatState {
    std::fenv_t saved;
};
void holdFloatingPoint(FloatState* state);
void resumeFloatingPoint(const FloatState* state);

}  // namespace quorvet::platform
