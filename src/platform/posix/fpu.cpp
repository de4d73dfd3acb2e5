// POSIX only (glibc on x86-64): the floating-point traps arrive as SIGFPE.
//
// How a trap becomes a failure report. With invalid operation, division by
// zero and overflow unmasked, the faulting SSE or x87 instruction raises a
// processor exception, and the kernel delivers SIGFPE synchronously to this
// thread, with si_code naming the fault. Before it enters the handler, the
// kernel saves the interrupted floating-point state in the signal frame and
// gives the handler a fresh one (every trap masked, flags clear), so the
// handler's own work cannot trap again. The handler never returns: it hands
// the fault to the portable handler, which writes the report with write(2),
// runs the end-of-run actions and ends the process with _exit. A trap can
// only come from the calculation's own arithmetic, never from inside the
// allocator or stdio, so nothing the end-of-run actions use is half-updated
// when the signal arrives.
//
// The handler runs on the ordinary stack, which has all the room the
// end-of-run actions need; an alternate stack only matters for a stack
// overflow, which is SIGSEGV. SIGFPE stays blocked while the handler runs
// (no SA_NODEFER): with the fresh state nothing in it can trap, and it is
// never left by returning.
#include "platform/fpu.h"

#include <csignal>
#include <fenv.h>

namespace quorvet::platform {
namespace {

FloatFaultHandler faultHandler = nullptr;

void onFloatingPointSignal(int, siginfo_t* info, void*) {
    FloatFault fault = FloatFault::invalid;
    bool ours = true;
    switch (info->si_code) {
        case FPE_FLTINV: fault = FloatFault::invalid; break;
        case FPE_FLTDIV: fault = FloatFault::divideByZero; break;
        case FPE_FLTOVF: fault = FloatFault::overflow; break;
        default: ours = false; break;
    }
    if (ours) faultHandler(fault);  // ends the process
    // Not one of ours (an integer division, a signal sent by another
    // process): the system's own handling ends the process once the signal
    // is unblocked on return, or when the instruction faults again.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGFPE, &standard, nullptr);
    raise(SIGFPE);
}

}  // namespace

bool armFloatingPointTraps(FloatFaultHandler handler) {
    faultHandler = handler;
    struct sigaction action = {};
    action.sa_sigaction = onFloatingPointSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // Installed after any handler of a sanitizer runtime, so this one wins.
    if (sigaction(SIGFPE, &action, nullptr) != 0) return false;

    std::fesetround(FE_TONEAREST);
    // An x87 flag already set would trap at the next x87 instruction once
    // unmasked.
    std::feclearexcept(FE_ALL_EXCEPT);
    return feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != -1;
}

void holdFloatingPoint(FloatState* state) { std::feholdexcept(&state->saved); }

void resumeFloatingPoint(const FloatState* state) {
    // Cleared while every trap is still masked, so no flag raised meanwhile
    // is pending when the saved masks come back.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&state->saved);
}

}  // namespace quorvet::platform
