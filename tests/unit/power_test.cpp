// powerOrFault on every target: its case table and faults, exact values and
// midpoints, and a table of arguments of every kind with MPFR's results
// (made by quorvet_power_accuracy, which checks millions more where MPFR
// is installed).
#include "process/power.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "doubleBits.h"
#include "process/powerPaths.h"

namespace {

using quorvet::PowerFault;
using quorvet::PowerOutcome;
using quorvet::powerOrFault;


constexpr double subnormal = 0x1p-1074;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct PowerCase {
    double x;
    double y;
    double value;  // compared bit for bit
    int fault;     // a PowerFault
};

void expectCases(const PowerCase* begin, const PowerCase* end) {
    for (const PowerCase* c = begin; c != end; ++c) {
        const PowerOutcome got = powerOrFault(c->x, c->y);
        EXPECT_EQ(static_cast<int>(got.fault), c->fault) << c->x << " ** " << c->y;
        EXPECT_EQ(bitsOf(got.value), bitsOf(c->value))
            << std::hexfloat << c->x << " ** " << c->y << " gave " << got.value << ", expected " << c->value;
    }
}

constexpr int none = static_cast<int>(PowerFault::none);
constexpr int domain = static_cast<int>(PowerFault::domain);
constexpr int singularity = static_cast<int>(PowerFault::singularity);
constexpr int overflow = static_cast<int>(PowerFault::overflow);

TEST(PowerOrFault, FaultsAreReturnedNotRaised) {
    const PowerCase cases[] = {
        {-2.0, 2.5, 0.0, domain},
        {-DBL_MAX, -0.5, 0.0, domain},
        {-1.0, 0x1p52 - 0.5, 0.0, domain},
        {0.0, -1.0, 0.0, singularity},
        {-subnormal, -3.0, 0.0, singularity},
        {10.0, 400.0, 0.0, overflow},
        {-2.0, 1025.0, 0.0, overflow},
        {0.5, -1024.0, 0.0, overflow},
        {DBL_MAX, 2.0, 0.0, overflow},
        {DBL_MAX, 1.0000000000000002, 0.0, overflow},
        {DBL_MIN, -1.5, 0.0, overflow},
        {1.0000000000000002, 0x1p62, 0.0, overflow},
        {0.9999999999999999, -0x1p63, 0.0, overflow},
        {1.0000000000000002, 0x1p64, 0.0, overflow},
    };
    expectCases(std::begin(cases), std::end(cases));
}

// The classes of arguments: a zero or subnormal y, a negative base with a
// whole y, a zero or subnormal base.
TEST(PowerOrFault, FollowsItsCaseTable) {
    constexpr double oddHuge = 0x1p52 + 1.0;  // the largest odd double
    const PowerCase cases[] = {
        {5.0, 0.0, 1.0, none},
        {0.0, 0.0, 1.0, none},
        {-0.0, -0.0, 1.0, none},
        {-3.0, 0.0, 1.0, none},
        {subnormal, 0.0, 1.0, none},
        {DBL_MAX, -0.0, 1.0, none},
        {2.0, subnormal, 1.0, none},
        {-2.0, -subnormal, 1.0, none},
        {0.0, subnormal, 1.0, none},
        {2.0, 0.5, 1.4142135623730951, none},
        {2.0, -1.0, 0.5, none},
        {-2.0, 3.0, -8.0, none},
        {-2.0, 2.0, 4.0, none},
        {-2.0, -1.0, -0.5, none},
        {-2.0, -2.0, 0.25, none},
        {-1.0, oddHuge, -1.0, none},
        {-1.0, -oddHuge, -1.0, none},
        {-1.0, 0x1p53, 1.0, none},
        {-1.0, 1e300, 1.0, none},
        {-3.0, 5.0, -243.0, none},
        {0.0, 2.0, 0.0, none},
        {-0.0, 3.0, -0.0, none},
        {-0.0, 2.0, 0.0, none},
        {-0.0, 0.5, 0.0, none},
        {-subnormal, 3.0, -0.0, none},
        {-subnormal, 2.0, 0.0, none},
        {subnormal, 0.5, 0.0, none},
        {-0.0, oddHuge, -0.0, none},
        {-0.0, 1e300, 0.0, none},
        {0.5, 1022.0, DBL_MIN, none},
        {2.0, -1074.5, 0.0, none},
        {0.5, 1072.5, 2 * subnormal, none},
        {-2.0, -1075.0, -0.0, none},
        {-2.0, -1e300, 0.0, none},
    };
    expectCases(std::begin(cases), std::end(cases));
}

// The ends of the range: the largest double and overflow just past it;
// the smallest normal, and below it truncation rather than rounding.
TEST(PowerOrFault, EndsOfTheRange) {
    const PowerCase cases[] = {
        {2.0, 1023.0, 0x1p1023, none},
        {2.0, 1024.0, 0.0, overflow},
        {DBL_MAX, 1.0, DBL_MAX, none},
        {0x1p-511, 2.0, DBL_MIN, none},
        {2.0, -1022.0, DBL_MIN, none},
        {2.0, -1074.0, subnormal, none},
        {8.0, -358.0, subnormal, none},
        {0.5, 1074.0, subnormal, none},
        {2.0, -1075.0, 0.0, none},
        {2.0, -1073.5, subnormal, none},  // 1.41 units: truncated
        {2.0, -1072.5, 2 * subnormal, none},
        {-2.0, -1073.0, -2 * subnormal, none},
        {10.0, -320.0, 2024 * subnormal, none},  // 1e-320 is 2023.9 units
        {DBL_MIN, 2.0, 0.0, none},
        // 2^-1022 (1 - 1.57e-13): 4503599627369787.9 units.
        {DBL_MIN, 1.0000000000000002, 4503599627369787 * subnormal, none},
        {0x1p-537, 2.0, 0x1p-1074, none},
        {3 * 0x1p-538, 2.0, 2 * subnormal, none},  // 2.25 units
        {2.0, -1e300, 0.0, none},
        {0.5, 1e300, 0.0, none},
        {-0.5, 0x1p52 + 1.0, -0.0, none},
    };
    expectCases(std::begin(cases), std::end(cases));
}

// Exact values and midpoints between two doubles, which a rounding test
// alone cannot decide: ties go to the even neighbour.
TEST(PowerOrFault, ExactValuesAndMidpoints) {
    const PowerCase cases[] = {
        {10.0, 2.0, 100.0, none},
        {4.0, 0.5, 2.0, none},
        {0.25, 1.5, 0.125, none},
        {10.0, 3.0, 1000.0, none},
        {10.0, 22.0, 1e22, none},
        {3.0, 33.0, 5559060566555523.0, none},
        {9.0, 0.5, 3.0, none},
        {6561.0, 0.125, 3.0, none},
        {0x1p-1000, 0.5, 0x1p-500, none},
        {1.5, 1.0, 1.5, none},
        {0.1, 1.0, 0.1, none},
        {1.0, 1e300, 1.0, none},
        // (2^27 - 1)^2 = 2^54 - 2^28 + 1: halfway, to the even 2^54 - 2^28.
        {134217727.0, 2.0, 18014398241046528.0, none},
        {134217727.0 * 0x1p-60, 2.0, 18014398241046528.0 * 0x1p-120, none},
        // Through the table path, 54-bit odd results:
        // 11585^4 = 18012921339450625, 262143^3 = 18014192351838207,
        // 3^34 = 16677181699666569.
        {11585.0, 4.0, 18012921339450624.0, none},
        {262143.0, 3.0, 18014192351838208.0, none},
        {68718952449.0, 1.5, 18014192351838208.0, none},  // 262143^2 ** 1.5
        {3.0, 34.0, 16677181699666568.0, none},
        {1.5, 34.0, 16677181699666568.0 * 0x1p-34, none},
    };
    expectCases(std::begin(cases), std::end(cases));
    // Both paths that a midpoint can take agree.
    PowerOutcome exact{};
    ASSERT_TRUE(quorvet::powerPaths::exactPower(134217727.0, 2.0, exact));
    EXPECT_EQ(exact.value, 18014398241046528.0);
    EXPECT_FALSE(quorvet::powerPaths::exactPower(3.0, 0.5, exact));
    EXPECT_FALSE(quorvet::powerPaths::exactPower(3.0, 35.0, exact));  // 55 bits
    // Exact but below the normal range: truncated, 9 2^-1076 to 2 units.
    ASSERT_TRUE(quorvet::powerPaths::exactPower(3 * 0x1p-538, 2.0, exact));
    EXPECT_EQ(exact.value, 2 * subnormal);
}

// Never reached from the program; documented in power.h.
TEST(PowerOrFault, NonFiniteArguments) {
    const PowerCase cases[] = {
        {nan, 2.0, 0.0, domain},
        {2.0, nan, 0.0, domain},
        {nan, 0.0, 1.0, none},
        {2.0, infinity, 0.0, overflow},
        {0.5, infinity, 0.0, none},
        {2.0, -infinity, 0.0, none},
        {-1.0, infinity, 1.0, none},
        {0.0, -infinity, 0.0, singularity},
        {0.0, infinity, 0.0, none},
        {infinity, 0.5, 0.0, overflow},
        {infinity, -1.0, 0.0, none},
        {-infinity, -3.0, -0.0, none},
        {-infinity, 0.5, 0.0, domain},
    };
    expectCases(std::begin(cases), std::end(cases));
}

// A subnormal result next to the unit above it: x = 6175457999235215 *
// 2^-565 squared is 529247222440496 units of 2^-1074 less 31/2^56 of one,
// and truncates to 529247222440495 units. The 4-limb attempt's bound, 2^-48
// of a unit here, reaches past the unit above, so that attempt must leave
// the result open; the 9-limb one decides it.
TEST(PowerOrFault, AccuratePathLeavesASubnormalNextToTheUnitAboveOpen) {
    const double x = 0x1.5f08bdc5ea88fp-513;  // 6175457999235215 * 2^-565
    const double truncated = std::bit_cast<double>(std::uint64_t{529247222440495});
    PowerOutcome outcome{};
    EXPECT_FALSE(quorvet::powerPaths::accurateAt<4>(x, 2.0, outcome));
    ASSERT_TRUE(quorvet::powerPaths::accurateAt<9>(x, 2.0, outcome));
    EXPECT_EQ(bitsOf(outcome.value), bitsOf(truncated));
    EXPECT_EQ(bitsOf(quorvet::powerPaths::accuratePowerFrom<4>(x, 2.0).value), bitsOf(truncated));
    EXPECT_EQ(bitsOf(powerOrFault(x, 2.0).value), bitsOf(truncated));
}

TEST(PowerOrFault, AgreesWithMpfrOnItsTable) {
    const PowerCase cases[] = {
#include "powerReference.inc"
    };
    expectCases(std::begin(cases), std::end(cases));
    // The slower paths on their own, on the same arguments; the accurate
    // path also from a first attempt at 64 bits, which leaves the rounding
    // of many of them open and retries with more.
    for (const PowerCase& c : cases) {
        if (c.x <= 0 || c.value == 0.0 || c.fault != none) continue;
        PowerOutcome exact{};
        if (quorvet::powerPaths::exactPower(c.x, c.y, exact)) {
            EXPECT_EQ(bitsOf(exact.value), bitsOf(c.value)) << std::hexfloat << c.x << " ** " << c.y;
            continue;
        }
        const PowerOutcome from288 = quorvet::powerPaths::accuratePower(c.x, c.y);
        EXPECT_EQ(bitsOf(from288.value), bitsOf(c.value)) << std::hexfloat << c.x << " ** " << c.y << " from 288 bits";
        const PowerOutcome from64 = quorvet::powerPaths::accuratePowerFrom<2>(c.x, c.y);
        EXPECT_EQ(bitsOf(from64.value), bitsOf(c.value)) << std::hexfloat << c.x << " ** " << c.y << " from 64 bits";
    }
}

// The fast path in each of its forms, plain and fused, on the table's
// arguments: whatever a form decides is MPFR's result. On a processor
// without the fused multiply-add only the plain form runs.
TEST(PowerOrFault, EachFormOfTheFastPathAgreesWithItsTable) {
    const PowerCase cases[] = {
#include "powerReference.inc"
    };
    const bool fused = quorvet::powerPaths::fusedForm();
    int decided[2] = {0, 0};
    for (const PowerCase& c : cases) {
        if (!(c.x > 0) || !std::isnormal(c.x) || !std::isnormal(c.y)) continue;
        for (const bool form : {false, true}) {
            if (form && !fused) continue;
            PowerOutcome got{};
            const bool decides = form ? quorvet::powerPaths::fusedFastPower(c.x, c.y, got)
                                      : quorvet::powerPaths::fastPower<false>(c.x, c.y, got);
            if (!decides) continue;
            ++decided[form];
            EXPECT_EQ(static_cast<int>(got.fault), c.fault) << std::hexfloat << c.x << " ** " << c.y;
            EXPECT_EQ(bitsOf(got.value), bitsOf(c.value))
                << std::hexfloat << c.x << " ** " << c.y << (form ? " fused" : " plain") << " gave " << got.value;
        }
    }
    // Most of the table is decided on the fast path (the rest lies near
    // midpoints and boundaries on purpose).
    EXPECT_GT(decided[0], 200);
    if (fused) {
        EXPECT_GT(decided[1], 200);
    }
}

}  // namespace
