// Windows only (x64): the floating-point traps arrive as structured
// exceptions, caught by a vectored exception handler.
//
// Two units compute in floating point. The SSE unit does every double
// operation; with GCC (MinGW) the x87 unit also does every long double
// operation, with its 64-bit significand, while MSVC never uses the x87 on
// x64. The C runtime's _controlfp_s sets the SSE unit only on x64, and
// MinGW's <cfenv> handles the x87 unit only (feholdexcept and fesetenv
// leave MXCSR alone), so each unit is set here in its own way: SSE through
// _controlfp_s and MXCSR, and under MinGW the x87 through its <cfenv>.
//
// How a trap becomes a failure report. The faulting instruction raises a
// processor exception, which the system turns into a structured exception
// on this thread: EXCEPTION_FLT_* for the x87, and for SSE either those or
// STATUS_FLOAT_MULTIPLE_FAULTS / _TRAPS, whose cause is read from the MXCSR
// saved in the exception's CONTEXT. The handler masks every trap, clears
// the flags and hands the fault to the portable handler, which writes the
// report, runs the end-of-run actions and ends the process: it never
// returns to the exception dispatcher.
#include "platform/fpu.h"

#include <cfloat>
#include <xmmintrin.h>

#include <windows.h>

namespace quorvet::platform {
namespace {

FloatFaultHandler faultHandler = nullptr;

// MXCSR: flags in bits 0-5, their masks in bits 7-12, rounding in 13-14.
constexpr unsigned mxcsrInvalid = 0x01;
constexpr unsigned mxcsrDivideByZero = 0x04;
constexpr unsigned mxcsrOverflow = 0x08;
constexpr unsigned mxcsrFlags = 0x3F;
constexpr unsigned mxcsrMaskShift = 7;
constexpr unsigned mxcsrAllMasked = mxcsrFlags << mxcsrMaskShift;

constexpr DWORD floatMultipleFaults = 0xC00002B4;  // STATUS_FLOAT_MULTIPLE_FAULTS
constexpr DWORD floatMultipleTraps = 0xC00002B5;   // STATUS_FLOAT_MULTIPLE_TRAPS

#if defined(__MINGW32__)
// x87 control word: exception masks in bits 0-5, precision in 8-9,
// rounding in 10-11. Armed: invalid, zero-divide and overflow unmasked,
// 64-bit significand, round to nearest.
// Status word: flags in bits 0-5, stack fault, error summary, busy.
constexpr unsigned short x87Armed = 0x0332;
constexpr unsigned short x87ControlKept = 0xF0C0;  // reserved and infinity bits
constexpr unsigned short x87Raised = 0x80FF;

void armX87() {
    std::fenv_t environment;
    std::fegetenv(&environment);
    environment.__control_word =
        static_cast<unsigned short>((environment.__control_word & x87ControlKept) | x87Armed);
    environment.__status_word = static_cast<unsigned short>(environment.__status_word & ~x87Raised);
    std::fesetenv(&environment);
}
#endif

// The unmasked fault among the MXCSR flags, in the order the processor
// itself ranks them.
bool faultFromMxcsr(unsigned mxcsr, FloatFault* fault) {
    const unsigned raised = mxcsr & mxcsrFlags & ~(mxcsr >> mxcsrMaskShift);
    if ((raised & mxcsrInvalid) != 0) {
        *fault = FloatFault::invalid;
    } else if ((raised & mxcsrDivideByZero) != 0) {
        *fault = FloatFault::divideByZero;
    } else if ((raised & mxcsrOverflow) != 0) {
        *fault = FloatFault::overflow;
    } else {
        return false;
    }
    return true;
}

// Every trap masked and every flag clear on both units, so that nothing
// done from here on can trap again.
void quietFloatingPoint() {
    std::feclearexcept(FE_ALL_EXCEPT);
    _fpreset();
    _mm_setcsr((_mm_getcsr() | mxcsrAllMasked) & ~mxcsrFlags);
}

LONG WINAPI onException(EXCEPTION_POINTERS* exception) {
    FloatFault fault = FloatFault::invalid;
    switch (exception->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_STACK_CHECK: fault = FloatFault::invalid; break;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: fault = FloatFault::divideByZero; break;
        case EXCEPTION_FLT_OVERFLOW: fault = FloatFault::overflow; break;
        case floatMultipleFaults:
        case floatMultipleTraps:
            if (!faultFromMxcsr(exception->ContextRecord->MxCsr, &fault)) return EXCEPTION_CONTINUE_SEARCH;
            break;
        default: return EXCEPTION_CONTINUE_SEARCH;  // not a trap of ours
    }
    quietFloatingPoint();
    faultHandler(fault);  // ends the process
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool armFloatingPointTraps(FloatFaultHandler handler) {
    faultHandler = handler;
    if (AddVectoredExceptionHandler(1, onException) == nullptr) return false;

    // A flag already set would trap at the next x87 instruction once
    // unmasked.
    std::feclearexcept(FE_ALL_EXCEPT);
    unsigned int control = 0;
    if (_controlfp_s(&control, _RC_NEAR | _EM_UNDERFLOW | _EM_INEXACT, _MCW_RC | _MCW_EM) != 0) return false;
#if defined(__MINGW32__)
    armX87();
#endif
    return true;
}

void holdFloatingPoint(FloatState* state) {
    std::feholdexcept(&state->saved);
#if defined(__MINGW32__)
    // MinGW's feholdexcept saves and masks the x87 only.
    const unsigned mxcsr = _mm_getcsr();
    state->saved.__mxcsr = mxcsr;
    _mm_setcsr((mxcsr | mxcsrAllMasked) & ~mxcsrFlags);
#endif
}

void resumeFloatingPoint(const FloatState* state) {
    // Cleared while every trap is still masked, so no flag raised meanwhile
    // is pending when the saved masks come back.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&state->saved);
#if defined(__MINGW32__)
    _mm_setcsr(state->saved.__mxcsr);
#endif
}

}  // namespace quorvet::platform
