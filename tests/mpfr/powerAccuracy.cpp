// powerOrFault against MPFR, bit for bit, on millions of arguments of one kind:
//
//     quorvet_power_accuracy KIND COUNT [PART]
//
// The reference is mpfr_pow, correctly rounded at 53 bits in MPFR's own
// (practically unbounded) exponent range, then put through powerOrFault's
// rules at the ends: an overflow when that rounding reaches 2^1024, and
// below 2^-1022 the exact value truncated to units of 2^-1074 (mpfr_pow
// toward zero, then floor in those units: truncating to 53 bits first
// changes nothing, the units being coarser). The arguments come from fixed
// seeds, one for each kind and part. Exit status 0 when every result
// agrees.
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "doubleBits.h"
#include "process/ieeeDouble.h"
#include "process/power.h"
#include "process/powerPaths.h"

namespace {

using quorvet::PowerFault;
using quorvet::PowerOutcome;
using Bits = std::uint64_t;

// The fast path's x^y before its rounding test: (head + tail) * 2^scale,
// with a relative error below `bound`. For a positive normal x and a
// normal y with |y| < 2^64 and -745.2 <= y ln x <= 709.79.
struct FastApproximation {
    double head;
    double tail;
    int scale;
    double bound;
};

FastApproximation fastApproximation(double x, double y, bool fused) {
    namespace paths = quorvet::powerPaths;
    const paths::Approximation a = fused ? paths::fusedApproximation(x, y) : paths::approximation<false>(x, y);
    return {a.result.value.head, a.result.value.tail, a.result.scale, paths::fastRelativeErrorBound(a.t.head, y)};
}


bool isOddWhole(double y) { return std::fabs(std::fmod(y, 2.0)) == 1.0; }

// powerOrFault's outcome by MPFR, for a normal x (a negative one with a whole y)
// and a normal y.
PowerOutcome reference(double x, double y) {
    mpfr_t base, exponent, rounded, truncated;
    mpfr_inits2(53, base, exponent, rounded, truncated, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(base, std::fabs(x), MPFR_RNDN);
    mpfr_set_d(exponent, y, MPFR_RNDN);
    mpfr_pow(rounded, base, exponent, MPFR_RNDN);
    PowerOutcome outcome{0.0, PowerFault::none};
    if (mpfr_cmp_ui_2exp(rounded, 1, 1024) >= 0) {
        outcome.fault = PowerFault::overflow;
    } else if (mpfr_cmp_ui_2exp(rounded, 1, -1022) < 0) {
        mpfr_pow(truncated, base, exponent, MPFR_RNDZ);
        mpfr_mul_2si(truncated, truncated, 1074, MPFR_RNDN);
        mpfr_floor(truncated, truncated);
        const Bits units = static_cast<Bits>(mpfr_get_d(truncated, MPFR_RNDN));
        outcome.value = std::bit_cast<double>(units);
    } else {
        outcome.value = mpfr_get_d(rounded, MPFR_RNDN);
    }
    mpfr_clears(base, exponent, rounded, truncated, static_cast<mpfr_ptr>(nullptr));
    if (x < 0 && isOddWhole(y) && outcome.fault == PowerFault::none) outcome.value = -outcome.value;
    return outcome;
}

bool same(const PowerOutcome& a, const PowerOutcome& b) {
    return a.fault == b.fault && bitsOf(a.value) == bitsOf(b.value);
}

struct Case {
    double x;
    double y;
    PowerOutcome expected;
};

struct Checker {
    long checked = 0;
    long wrong = 0;
    std::vector<Case>* recorded = nullptr;  // when set, records instead

    void check(const char* what, double x, double y, const PowerOutcome& got, const PowerOutcome& expected) {
        ++checked;
        if (recorded != nullptr) {
            recorded->push_back({x, y, expected});
            return;
        }
        if (same(got, expected)) return;
        if (++wrong <= 20) {
            std::printf("%s: %a ** %a gave %a (fault %d), expected %a (fault %d)\n", what, x, y, got.value,
                        static_cast<int>(got.fault), expected.value, static_cast<int>(expected.fault));
        }
    }

    // powerOrFault, and each form of the fast path where it decides (plain,
    // and fused where the processor has it): powerOrFault runs only one.
    void power(double x, double y) {
        const PowerOutcome expected = reference(x, y);
        check("powerOrFault", x, y, quorvet::powerOrFault(x, y), expected);
        if (recorded != nullptr || !(x > 0)) return;
        PowerOutcome fast{};
        if (quorvet::powerPaths::fastPower<false>(x, y, fast)) check("fast path, plain", x, y, fast, expected);
        if (quorvet::powerPaths::fusedForm() && quorvet::powerPaths::fusedFastPower(x, y, fast)) {
            check("fast path, fused", x, y, fast, expected);
        }
    }
};

using Random = std::mt19937_64;
using Kind = void (*)(Checker&, Random&, long);

double uniform(Random& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

double logUniform(Random& random, double low, double high) {
    return std::exp(uniform(random, std::log(low), std::log(high)));
}

// A positive normal double from random bits.
double anyNormal(Random& random) {
    for (;;) {
        const Bits bits = random() & ~(Bits{1} << 63);
        const int field = quorvet::ieee::exponentField(bits);
        if (field != 0 && field != quorvet::ieee::maxExponentField) return std::bit_cast<double>(bits);
    }
}

// y with y ln x near t, or 0 when x is 1.
double exponentFor(double x, double t) {
    const double logarithm = std::log(x);
    return logarithm == 0.0 ? 0.0 : t / logarithm;
}

// x^y near e^t for an x drawn by `base`; negative x with whole y half the
// time.
template <typename Base>
void spanning(Checker& checker, Random& random, long count, double lowT, double highT, Base base) {
    for (long i = 0; i < count; ++i) {
        const double x = base(random);
        double y = exponentFor(x, uniform(random, lowT, highT));
        if (y == 0.0 || !std::isnormal(y)) continue;
        if ((i & 1) != 0 && std::fabs(y) < 0x1p60) {
            y = std::nearbyint(y);
            if (y == 0.0) continue;
            checker.power(-x, y);
        } else {
            checker.power(x, y);
        }
    }
}

// The program's own arguments: parameters and the solver's exponents for
// ratios of specific heats from 1.01 to 2.
void programRanges(Checker& checker, Random& random, long count) {
    for (long i = 0; i < count; ++i) {
        checker.power(logUniform(random, 0.01, 1.0e8), uniform(random, -20.0, 20.0));
        const double gamma = uniform(random, 1.01, 2.0);
        const double exponents[] = {(gamma + 1.0) / (2.0 - gamma * 2.0), (gamma + 1.0) / (2.0 - gamma * 2.0) - 1.0,
                                    gamma / (1.0 - gamma), (gamma - 1.0) / gamma, (gamma + 1.0) / (gamma - 1.0), 2.0};
        const double mach = logUniform(random, 0.01, 20.0);
        const double bases[] = {mach * mach * ((gamma - 1.0) / 2.0) + 1.0, (gamma + 1.0) / 2.0, 2.0 / (gamma + 1.0),
                                logUniform(random, 1.0e-9, 1.0), mach, gamma};
        const double y = exponents[random() % 6];
        if (y == 0.0 || !std::isnormal(y)) continue;
        checker.power(bases[random() % 6], y);
    }
}

// Bases within 2^-10 of 1, down to one unit in the last place, with the
// exponents that take the result anywhere in the range.
void nearOne(Checker& checker, Random& random, long count) {
    spanning(checker, random, count, -760.0, 720.0, [](Random& r) {
        const int unitsExponent = static_cast<int>(r() % 43);
        const double offset = std::ldexp(1.0 + uniform(r, 0.0, 1.0), unitsExponent - 53);
        return (r() & 1) != 0 ? 1.0 + offset : 1.0 - offset / 2;
    });
}

void wholeRange(Checker& checker, Random& random, long count) {
    spanning(checker, random, count, -760.0, 720.0, anyNormal);
}

// Results near overflow, near the smallest normal and near the smallest
// subnormal.
void rangeEnds(Checker& checker, Random& random, long count) {
    const double ends[] = {1024 * M_LN2, -1022 * M_LN2, -1074 * M_LN2, -1023 * M_LN2};
    for (long i = 0; i < count; ++i) {
        const double end = ends[random() % 4];
        const double width = std::ldexp(1.0, -static_cast<int>(random() % 40));
        spanning(checker, random, 1, end - width, end + width, anyNormal);
    }
    spanning(checker, random, count, -745.2, -708.0, anyNormal);
}

// Whole exponents, small ones on any base, and large ones on bases that
// keep the result in range.
void wholeExponents(Checker& checker, Random& random, long count) {
    for (long i = 0; i < count; ++i) {
        const double n = static_cast<double>(static_cast<int>(random() % 81) - 40);
        const double x = logUniform(random, 0.05, 20.0);
        if (n != 0.0) checker.power((i & 1) != 0 ? -x : x, n);
        const double base = anyNormal(random);
        const double whole = std::nearbyint(exponentFor(base, uniform(random, -745.0, 709.0)));
        if (whole != 0.0 && std::fabs(whole) < 0x1p62) checker.power((i & 2) != 0 ? -base : base, whole);
    }
}

// Exact powers and midpoints: x = s^(2^k) 2^(2^k e) and y = n/2^k, so that
// x^y = s^n 2^(n e); s^n up to 54 bits, so a result may be a double, a
// midpoint, or a subnormal without remainder. Powers of two with any
// dyadic y. Each also one unit in the last place off x.
void exactCases(Checker& checker, Random& random, long count) {
    for (long i = 0; i < count; ++i) {
        const int k = static_cast<int>(random() % 6);
        const int bitsOfRoot = 53 >> k;
        const Bits root = (random() & ((Bits{1} << bitsOfRoot) - 1)) | 1;
        double x = static_cast<double>(root);
        for (int j = 0; j < k; ++j) x *= x;
        const int rootLength = 64 - std::countl_zero(root);
        const int n = 1 + static_cast<int>(random() % static_cast<Bits>(54 / rootLength));
        const int e = static_cast<int>(random() % 80) - 40;
        x = std::ldexp(x, e << k);
        const double y = std::ldexp(static_cast<double>(n), -k);
        if (!std::isnormal(x)) continue;
        checker.power(x, y);
        checker.power(std::nextafter(x, 0.0), y);
        checker.power(std::nextafter(x, 1e300), y);
        const int twoExponent = static_cast<int>(random() % 2100) - 1050;
        const double power = std::ldexp(1.0, twoExponent);
        const double dyadic = std::ldexp(static_cast<double>(static_cast<int>(random() % 4000) - 2000),
                                         -static_cast<int>(random() % 12));
        if (std::isnormal(power) && dyadic != 0.0) checker.power(power, dyadic);
    }
    const double fixed[][2] = {{134217727.0, 2.0}, {134217727.0, 4.0}, {11585.0, 4.0}, {262143.0, 3.0},
                               {68718952449.0, 1.5}, {10.0, 2.0},      {4.0, 0.5},     {0.25, 1.5},
                               {2.0, -1074.0},       {0.5, 1074.0},    {8.0, -358.0},  {0x1p-1022, 1.0}};
    for (const auto& c : fixed) checker.power(c[0], c[1]);
}

// The x below 2^j, odd, whose n-th power modulo 2^j is delta (odd): for
// odd n the n-th powers run over all odd residues, and flipping bit b of x
// flips bit b of x^n.
Bits oddRoot(Bits delta, int n, int j) {
    Bits x = 1;
    for (int bit = 1; bit < j; ++bit) {
        Bits power = 1;
        for (int i = 0; i < n; ++i) power *= x;
        if ((((power ^ delta) >> bit) & 1) != 0) x |= Bits{1} << bit;
    }
    return x;
}

// Near-midpoint results: x^n for n = 3 or 5 is a whole number of about 54
// + j bits; with x = delta^(1/n) modulo 2^j, it lies delta units of its
// lowest bit above a midpoint between two doubles (or above a double),
// about 2^-j units in the last place.
void nearMidpoints(Checker& checker, Random& random, long count) {
    for (long i = 0; i < count; ++i) {
        const int n = (i & 1) != 0 ? 3 : 5;
        const int length = n == 3 ? 19 + static_cast<int>(random() % 8) : 11 + static_cast<int>(random() % 3);
        const int j = length * n - 54;
        const Bits delta = (random() % 8) * 2 + 1;
        const int freeBits = length - 1 - j;
        const Bits high = (Bits{1} << freeBits) | (random() & ((Bits{1} << freeBits) - 1));
        const Bits x = (high << j) | (oddRoot(delta, n, j) & ((Bits{1} << j) - 1));
        const double base = std::ldexp(static_cast<double>(x), -static_cast<int>(random() % 64));
        const double y = n;
        checker.power(base, y);
        PowerOutcome exact;
        if (!quorvet::powerPaths::exactPower(base, y, exact)) {
            checker.check("accuratePower", base, y, quorvet::powerPaths::accuratePower(base, y), reference(base, y));
        }
    }
}

// The y nearest to j ln 2 / ln x, by MPFR, and how far x^y lies from 2^j:
// y ln x - j ln 2, that is ln(x^y / 2^j).
struct NearPower {
    double y;
    double offset;
};

NearPower exponentNear(double x, int j) {
    mpfr_t logarithm, target;
    mpfr_inits2(256, logarithm, target, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(logarithm, x, MPFR_RNDN);
    mpfr_log(logarithm, logarithm, MPFR_RNDN);
    mpfr_const_log2(target, MPFR_RNDN);
    mpfr_mul_si(target, target, j, MPFR_RNDN);
    mpfr_div(target, target, logarithm, MPFR_RNDN);
    const double y = mpfr_get_d(target, MPFR_RNDN);
    mpfr_mul_d(logarithm, logarithm, y, MPFR_RNDN);
    mpfr_mul_d(target, target, 0.0, MPFR_RNDN);
    mpfr_const_log2(target, MPFR_RNDN);
    mpfr_mul_si(target, target, j, MPFR_RNDN);
    mpfr_sub(logarithm, logarithm, target, MPFR_RNDN);
    const double offset = mpfr_get_d(logarithm, MPFR_RNDN);
    mpfr_clears(logarithm, target, static_cast<mpfr_ptr>(nullptr));
    return {y, offset};
}

// The powers of 2 next to which a 53-bit rounding carries into the next
// binade or across an end of the range: every 2^j below the normal range,
// and 2^-1022, 2^1023 and 2^1024.
std::vector<int> boundaryExponents() {
    std::vector<int> ends;
    for (int j = -1074; j <= -1022; ++j) ends.push_back(j);
    ends.push_back(1023);
    ends.push_back(1024);
    return ends;
}

// x = 1 + k ulp for k > 0, 1 - |k| ulp below 1 for k < 0.
double nearOneBy(long k) {
    return k > 0 ? 1.0 + static_cast<double>(k) * 0x1p-52 : 1.0 + static_cast<double>(k) * 0x1p-53;
}

// Powers within a few units of 2^-53 of 2^j, on either side: x = 1 + k ulp
// or 1 - k ulp with y solved for 2^j, and any base half the time. Only the
// pairs that land that near are checked, powerOrFault and the accurate path
// alone.
void nearPowersOfTwo(Checker& checker, Random& random, long count) {
    const std::vector<int> ends = boundaryExponents();
    for (long i = 0; i < count; ++i) {
        const int j = ends[static_cast<std::size_t>(random() % ends.size())];
        const long k = static_cast<long>(1 + random() % (Bits{1} << (1 + random() % 30)));
        const double x = (i & 1) != 0 ? anyNormal(random) : nearOneBy((i & 2) != 0 ? k : -k);
        const NearPower near = exponentNear(x, j);
        if (x == 1.0 || !std::isnormal(near.y) || std::fabs(near.y) >= 0x1p64) continue;
        if (std::fabs(near.offset) > 0x1p-50) continue;
        checker.power(x, near.y);
        PowerOutcome exact;
        if (!quorvet::powerPaths::exactPower(x, near.y, exact)) {
            const PowerOutcome expected = reference(x, near.y);
            checker.check("accuratePower", x, near.y, quorvet::powerPaths::accuratePower(x, near.y), expected);
            checker.check("accuratePower from 64 bits", x, near.y, quorvet::powerPaths::accuratePowerFrom<2>(x, near.y),
                          expected);
        }
    }
}

// The published hard cases of binary64 pow, from tests/mpfr/data: powers
// that agree with a rounding boundary in up to 153 bits after the rounding
// bit. Both powerOrFault and the accurate path on its own, also from a first
// attempt at 64 bits that leaves them all open.
void hardCases(Checker& checker, Random&, long count) {
    std::FILE* file = std::fopen(QUORVET_POW_HARD_CASES, "r");
    if (file == nullptr) {
        std::printf("hardCases: cannot read %s\n", QUORVET_POW_HARD_CASES);
        ++checker.wrong;
        return;
    }
    char line[256];
    long read = 0;
    while (std::fgets(line, sizeof line, file) != nullptr && read < count) {
        if (line[0] == '#') continue;
        char* end = nullptr;
        const double x = std::strtod(line, &end);
        while (*end == ',' || *end == ' ') ++end;
        const double y = std::strtod(end, nullptr);
        ++read;
        if (!std::isnormal(x) || !std::isnormal(y) || x <= 0.0) continue;
        checker.power(x, y);
        PowerOutcome exact;
        if (!quorvet::powerPaths::exactPower(x, y, exact) && std::fabs(y) < 0x1p64 &&
            std::fabs(y * std::log(x)) < 745.0) {
            const PowerOutcome expected = reference(x, y);
            checker.check("accuratePower", x, y, quorvet::powerPaths::accuratePower(x, y), expected);
            checker.check("accuratePower from 64 bits", x, y, quorvet::powerPaths::accuratePowerFrom<2>(x, y), expected);
        }
    }
    std::fclose(file);
}

// The fast path's relative error against the bound that its rounding test
// uses, on arguments of every kind; prints the largest ratio seen.
void fastBound(Checker& checker, Random& random, long count) {
    std::vector<Case> cases;
    Checker recorder;
    recorder.recorded = &cases;
    const Kind kinds[] = {programRanges,  nearOne,       wholeRange,     rangeEnds,
                          wholeExponents, exactCases,    nearMidpoints, nearPowersOfTwo};
    for (const Kind kind : kinds) kind(recorder, random, count);
    mpfr_t base, exponent, exact, approximate;
    mpfr_inits2(256, base, exponent, exact, approximate, static_cast<mpfr_ptr>(nullptr));
    double worst[2] = {0.0, 0.0};
    for (const Case& c : cases) {
        const double x = std::fabs(c.x);
        const double t = c.y * std::log(x);
        if (x == 1.0 || !(t > -745.0 && t < 709.7) || std::fabs(c.y) >= 0x1p64) continue;
        mpfr_set_d(base, x, MPFR_RNDN);
        mpfr_set_d(exponent, c.y, MPFR_RNDN);
        mpfr_pow(exact, base, exponent, MPFR_RNDN);
        for (const bool fused : {false, true}) {
            if (fused && !quorvet::powerPaths::fusedForm()) continue;
            const FastApproximation fast = fastApproximation(x, c.y, fused);
            mpfr_set_d(approximate, fast.head, MPFR_RNDN);
            mpfr_add_d(approximate, approximate, fast.tail, MPFR_RNDN);
            mpfr_mul_2si(approximate, approximate, fast.scale, MPFR_RNDN);
            mpfr_sub(approximate, approximate, exact, MPFR_RNDN);
            mpfr_div(approximate, approximate, exact, MPFR_RNDN);
            const double ratio = std::fabs(mpfr_get_d(approximate, MPFR_RNDN)) / fast.bound;
            if (ratio > worst[fused]) worst[fused] = ratio;
            ++checker.checked;
            if (ratio > 1.0 && ++checker.wrong <= 20) {
                std::printf("fastApproximation (%s): %a ** %a is off by %.3f times its bound\n",
                            fused ? "fused" : "plain", x, c.y, ratio);
            }
        }
    }
    mpfr_clears(base, exponent, exact, approximate, static_cast<mpfr_ptr>(nullptr));
    std::printf("largest error seen: %.3f of the bound plain, %.3f fused%s\n", worst[0], worst[1],
                quorvet::powerPaths::fusedForm() ? "" : " (not run: no fused multiply-add here)");
}

// The slower paths alone, on arguments of every kind.
void paths(Checker& checker, Random& random, long count) {
    for (long i = 0; i < count; ++i) {
        const double x = (i & 1) != 0 ? logUniform(random, 0.01, 1.0e8) : anyNormal(random);
        double y = (i & 2) != 0 ? uniform(random, -20.0, 20.0) : exponentFor(x, uniform(random, -745.0, 709.0));
        if (y == 0.0 || !std::isnormal(y) || std::fabs(y * std::log(x)) > 745.0) continue;
        checker.check("accuratePower", x, y, quorvet::powerPaths::accuratePower(x, y), reference(x, y));
        PowerOutcome exact;
        if (quorvet::powerPaths::exactPower(x, y, exact)) checker.check("exactPower", x, y, exact, reference(x, y));
    }
    // Squares a few units of 2^-52 ulp off a double or a midpoint:
    // x = 2^52 + s with s^2 = delta (mod 2^52), delta = 1 (mod 8).
    for (Bits delta = 1; delta < 4000; delta += 8) {
        Bits root = 1;
        for (int bit = 2; bit < 51; ++bit) {
            if ((((root * root) ^ delta) >> (bit + 1) & 1) != 0) root ^= Bits{1} << bit;
        }
        for (const Bits s : {root & ((Bits{1} << 52) - 1), (Bits{1} << 52) - (root & ((Bits{1} << 52) - 1))}) {
            const double x = static_cast<double>((Bits{1} << 52) + s);
            checker.check("accuratePower", x, 2.0, quorvet::powerPaths::accuratePower(x, 2.0), reference(x, 2.0));
        }
    }
}

// How far x^y lies from the nearest midpoint between two doubles, in units
// in the last place (0 to 1/2), for a result in the normal range.
double midpointDistance(double x, double y) {
    mpfr_t base, exponent, value;
    mpfr_inits2(256, base, exponent, value, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(base, x, MPFR_RNDN);
    mpfr_set_d(exponent, y, MPFR_RNDN);
    mpfr_pow(value, base, exponent, MPFR_RNDN);
    mpfr_mul_2si(value, value, 53 - mpfr_get_exp(value), MPFR_RNDN);  // in [2^52, 2^53)
    mpfr_frac(value, value, MPFR_RNDN);
    mpfr_sub_d(value, value, 0.5, MPFR_RNDN);
    const double distance = std::fabs(mpfr_get_d(value, MPFR_RNDN));
    mpfr_clears(base, exponent, value, static_cast<mpfr_ptr>(nullptr));
    return distance;
}

// The `keep` arguments of the program's kinds whose powers come nearest to
// a midpoint, among `count` drawn.
std::vector<Case> hardestOfTheProgram(Random& random, long count, std::size_t keep) {
    std::vector<Case> cases;
    Checker recorder;
    recorder.recorded = &cases;
    programRanges(recorder, random, count);
    std::vector<std::pair<double, Case>> ranked;
    for (const Case& c : cases) {
        if (c.expected.fault == PowerFault::none) ranked.push_back({midpointDistance(c.x, c.y), c});
    }
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Case> hardest;
    for (std::size_t i = 0; i < keep; ++i) hardest.push_back(ranked[i].second);
    return hardest;
}

// A few of each kind with MPFR's outcome, as lines of a C++ table:
// x, y, the expected value and its fault.
void printTable(Random& random, long count) {
    const Kind kinds[] = {programRanges, nearOne, wholeRange, rangeEnds, wholeExponents, exactCases, nearMidpoints};
    std::printf("// Generated by quorvet_power_accuracy table %ld; x, y, x^y by MPFR, fault.\n", count);
    for (const Kind kind : kinds) {
        std::vector<Case> cases;
        Checker recorder;
        recorder.recorded = &cases;
        kind(recorder, random, count);
        const std::size_t step = cases.size() / static_cast<std::size_t>(count) + 1;
        for (std::size_t i = 0; i < cases.size(); i += step) {
            const Case& c = cases[i];
            std::printf("{%a, %a, %a, %d},\n", c.x, c.y, c.expected.value, static_cast<int>(c.expected.fault));
        }
    }
    std::printf("// The program's arguments nearest to a midpoint among %ld.\n", count * 4000);
    for (const Case& c : hardestOfTheProgram(random, count * 4000, static_cast<std::size_t>(count))) {
        std::printf("{%a, %a, %a, %d},\n", c.x, c.y, c.expected.value, static_cast<int>(c.expected.fault));
    }
    std::printf("// Just below and just above 2^j for j = -1074..-1022, 2^1023 and 2^1024, within\n"
                "// 2^-53 of it: x = 1 + k ulp and 1 - k ulp, the smallest k for which the solved y\n"
                "// lands there.\n");
    for (const int j : boundaryExponents()) {
        for (const int side : {1, -1}) {
            for (const bool below : {true, false}) {
                for (long k = 1; k < 1000000; ++k) {
                    const double x = nearOneBy(side * k);
                    const NearPower near = exponentNear(x, j);
                    if (!(below ? near.offset < 0 && near.offset > -0x1p-53
                                : near.offset > 0 && near.offset < 0x1p-53)) {
                        continue;
                    }
                    const PowerOutcome expected = reference(x, near.y);
                    std::printf("{%a, %a, %a, %d},\n", x, near.y, expected.value,
                                static_cast<int>(expected.fault));
                    break;
                }
            }
        }
    }
    std::printf("// Within 2^-60 of 2^j just below the normal range's smallest units, where the\n"
                "// truncation's rounding test must retry: x = 1 + k ulp and 1 - k ulp.\n");
    for (const int j : {-1074, -1073, -1072}) {
        for (const int side : {1, -1}) {
            for (long k = 1; k < (1L << 26); ++k) {
                const double x = nearOneBy(side * k);
                const NearPower near = exponentNear(x, j);
                if (!(std::fabs(near.offset) < 0x1p-60)) continue;
                const PowerOutcome expected = reference(x, near.y);
                std::printf("{%a, %a, %a, %d},\n", x, near.y, expected.value, static_cast<int>(expected.fault));
                break;
            }
        }
    }
    std::printf("// One in 200 of the published hard cases, nearer to a rounding boundary than\n"
                "// any other argument here.\n");
    std::FILE* file = std::fopen(QUORVET_POW_HARD_CASES, "r");
    char line[256];
    for (long n = 0; file != nullptr && std::fgets(line, sizeof line, file) != nullptr;) {
        if (line[0] == '#' || n++ % 200 != 0) continue;
        char* end = nullptr;
        const double x = std::strtod(line, &end);
        while (*end == ',' || *end == ' ') ++end;
        const double y = std::strtod(end, nullptr);
        if (!std::isnormal(x) || !std::isnormal(y) || x <= 0.0) continue;
        const PowerOutcome expected = reference(x, y);
        std::printf("{%a, %a, %a, %d},\n", x, y, expected.value, static_cast<int>(expected.fault));
    }
    if (file != nullptr) std::fclose(file);
    std::printf("// Squares next to the ends of the range, carries below it and large results.\n");
    const double fixed[][2] = {
        {std::nextafter(0x1p-512, 1.0), 2.0}, {0x1p-512, 2.0}, {std::nextafter(0x1p-511, 0.0), 2.0},
        {0x1.6a09e667f3bccp-512, 2.0}, {0x1.6a09e667f3bcdp-512, 2.0}, {std::nextafter(0x1p-537, 1.0), 2.0},
        {std::nextafter(0x1p512, 0.0), 2.0}, {0x1.6a09e667f3bccp+511, 2.0},
        {0x1.000000000003cp+0, -0x1.85457e2e0de2p+55}, {0x1.8a7d624820283p-70, 0x1.ef62e73ac8a13p+3},
        {10.0, 99.0}, {10.0, 100.0}, {10.0, -99.0}, {0x1.249ad2594c37dp+332, 0.5},
        {9.999999999999999e98, 1.0000000000000002}};
    for (const auto& c : fixed) {
        const PowerOutcome expected = reference(c[0], c[1]);
        std::printf("{%a, %a, %a, %d},\n", c[0], c[1], expected.value, static_cast<int>(expected.fault));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s KIND COUNT [PART]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const long count = std::atol(argv[2]);
    Checker checker;
    Bits seed = 2026;
    for (const char c : kind) seed = seed * 131 + static_cast<unsigned char>(c);
    if (argc == 4) seed = seed * 131 + static_cast<Bits>(std::atol(argv[3]));
    Random random(seed);
    if (kind == "program") {
        programRanges(checker, random, count);
    } else if (kind == "nearOne") {
        nearOne(checker, random, count);
    } else if (kind == "wholeRange") {
        wholeRange(checker, random, count);
    } else if (kind == "rangeEnds") {
        rangeEnds(checker, random, count);
    } else if (kind == "wholeExponents") {
        wholeExponents(checker, random, count);
    } else if (kind == "exact") {
        exactCases(checker, random, count);
    } else if (kind == "nearMidpoints") {
        nearMidpoints(checker, random, count);
    } else if (kind == "nearPowersOfTwo") {
        nearPowersOfTwo(checker, random, count);
    } else if (kind == "hardCases") {
        hardCases(checker, random, count);
    } else if (kind == "paths") {
        paths(checker, random, count);
    } else if (kind == "fastBound") {
        fastBound(checker, random, count);
    } else if (kind == "table") {
        printTable(random, count);
        return 0;
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    std::printf("%s: %ld checked, %ld wrong\n", kind.c_str(), checker.checked, checker.wrong);
    return checker.wrong == 0 && checker.checked > 0 ? 0 : 1;
}
