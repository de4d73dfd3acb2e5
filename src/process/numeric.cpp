// The numeric environment and the three standard functions. The power is
// powerOf's (process/power.cpp), in double arithmetic; the other two do
// their own work in long double, which is the x87 64-bit significand on
// the targets that have one; its faults are decided from the arguments'
// classes and from the result, and raised once the program's settings are
// back. The work runs with every trap masked (platform::holdFloatingPoint)
// unless its arguments show that it cannot raise a trapping fault: saving
// and restoring the environment costs more than a power itself.
#include "process/numeric.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/fpu.h"
#include "process/failure.h"
#include "process/failureNumbers.h"
#include "process/power.h"

namespace quorvet {
namespace {

[[noreturn]] void reportFloatFault(platform::FloatFault fault) {
    switch (fault) {
        case platform::FloatFault::invalid:
            raiseFailure(FailureCategory::math, failure::invalidOperation, {},
                         "floating-point error: invalid");
        case platform::FloatFault::divideByZero:
            raiseFailure(FailureCategory::math, failure::divideByZero, {},
                         "floating-point error: divide by zero");
        case platform::FloatFault::overflow: break;
    }
    raiseFailure(FailureCategory::math, failure::overflow, {}, "floating-point error: overflow");
}

enum class Fault : unsigned char { none, domain, singularity, overflow };

struct Outcome {
    double value;
    Fault fault;
};

// Runs `work` with every trap masked. Its result is stored to a volatile
// before the saved settings come back, so none of the held arithmetic can
// be moved past them.
template <typename Work>
Outcome held(Work work) {
    platform::FloatState state;
    platform::holdFloatingPoint(&state);
    const Outcome outcome = work();
    volatile double value = outcome.value;
    platform::resumeFloatingPoint(&state);
    return {value, outcome.fault};
}

// Classes of a double, read from its bits so that nothing here can trap.
constexpr std::uint64_t signBit = std::uint64_t{1} << 63;
std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
int exponentField(std::uint64_t bits) { return static_cast<int>((bits >> 52) & 0x7FF); }
bool isNegative(std::uint64_t bits) { return (bits & signBit) != 0; }
bool isZeroOrSubnormal(std::uint64_t bits) { return exponentField(bits) == 0; }
bool isFinite(std::uint64_t bits) { return exponentField(bits) != 0x7FF; }

constexpr long double pi = 3.141592653589793238462643383279502884L;

Outcome arcCosineWork(double x) {
    const std::uint64_t bits = bitsOf(x);
    if (isZeroOrSubnormal(bits)) return {static_cast<double>(pi / 2.0L), Fault::none};
    // Finite positive doubles order as their bits do.
    if ((bits & ~signBit) > bitsOf(1.0)) return {0.0, Fault::domain};

    const long double a = std::fabs(static_cast<long double>(x));
    long double theta = std::atan(std::sqrt((1.0L - a) * (1.0L + a)) / a);
    if (isNegative(bits)) theta = pi - theta;
    return {static_cast<double>(theta), Fault::none};
}

Outcome squareRootWork(double x) {
    const std::uint64_t bits = bitsOf(x);
    if ((bits & ~signBit) == 0) return {x, Fault::none};  // +0 or -0
    if (isNegative(bits)) return {0.0, Fault::domain};
    return {std::sqrt(x), Fault::none};
}

}  // namespace

void initNumericEnvironment() {
    // Every target of this program can trap; armFloatingPointTraps fails
    // only on a processor without traps.
    static_cast<void>(platform::armFloatingPointTraps(reportFloatFault));
}

// powerOf's arithmetic cannot raise a trapping fault, so it runs unheld.
double power(double x, double y) {
    const PowerOutcome outcome = powerOf(x, y);
    switch (outcome.fault) {
        case PowerFault::none: break;
        case PowerFault::domain:
            raiseFailure(FailureCategory::math, failure::domainError, {}, "**: DOMAIN error");
        case PowerFault::singularity:
            raiseFailure(FailureCategory::math, failure::singularity, {}, "**: SING error");
        case PowerFault::overflow:
            raiseFailure(FailureCategory::math, failure::powerOverflow, {}, "**: OVERFLOW error");
    }
    return outcome.value;
}

double squareRoot(double x) {
    // A finite argument needs no masking: a negative one is refused before
    // any arithmetic, and the root of any other cannot fault.
    const Outcome outcome = isFinite(bitsOf(x)) ? squareRootWork(x) : held([=] { return squareRootWork(x); });
    if (outcome.fault != Fault::none) {
        raiseFailure(FailureCategory::math, failure::domainError, {}, "sqrt: DOMAIN error");
    }
    return outcome.value;
}

double arcCosine(double x) {
    const Outcome outcome = held([=] { return arcCosineWork(x); });
    if (outcome.fault != Fault::none) {
        raiseFailure(FailureCategory::math, failure::domainError, {}, "acos: DOMAIN error");
    }
    return outcome.value;
}

}  // namespace quorvet
