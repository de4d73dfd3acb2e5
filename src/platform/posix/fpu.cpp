#include "platform/fpu.h"
namespace quorvet::platform {
bool armFloatingPointTraps(FloatFaultHandler) { return false; }
void holdFloatingPoint(FloatState* state) { std::feholdexcept(&state->saved); }
void resumeFloatingPoint(const FloatState* state) { std::fesetenv(&state->saved); }
}  // namespace quorvet::platform
