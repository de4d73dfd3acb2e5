#include "doubleBits.h"
#include "process/arcCosine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace quorvet;

constexpr double subnormal = 0x1p-1074;  // the smallest
constexpr double largestSubnormal = DBL_MIN - subnormal;
constexpr double halfPi = 1.5707963267948966;  // the double nearest pi/2
constexpr double belowOne = 1.0 - 0x1p-53;     // the largest double below 1
constexpr double aboveOne = 1.0 + 0x1p-52;     // the smallest double above 1


// The exact points: compared bit for bit, so +0 and -0 differ.
TEST(ArcCosineOrFault, IsExactAtMinusOneZeroAndOne) {
    const double cases[][2] = {
        // Zero or subnormal: the double nearest pi/2.
        {0.0, halfPi},
        {-0.0, halfPi},
        {subnormal, halfPi},
        {-subnormal, halfPi},
        {largestSubnormal, halfPi},
        {-largestSubnormal, halfPi},
        {0x1p-60, halfPi},
        // The ends of the domain: the double nearest pi, and +0.
        {-1.0, 3.141592653589793},
        {1.0, 0.0},
    };
    for (const auto& c : cases) {
        const ArcCosineOutcome outcome = arcCosineOrFault(c[0]);
        EXPECT_FALSE(outcome.domainError) << std::hexfloat << c[0];
        EXPECT_EQ(bitsOf(outcome.value), bitsOf(c[1]))
            << std::hexfloat << "acos " << c[0] << " gave " << outcome.value << ", expected " << c[1];
    }
}

// Elsewhere within one unit in the last place: the correctly rounded value
// (MPFR's) or one of its two neighbours. At the seams of the reduction, at
// the neighbours of the exact points, and where the result crosses a power
// of two.
TEST(ArcCosineOrFault, IsWithinOneUnitInTheLastPlace) {
    const double cases[][2] = {
        {belowOne, 0x1p-26},
        {-belowOne, 0x1.921fb52442d18p+1},
        {0.5, 0x1.0c152382d7366p+0},
        {-0.5, 0x1.0c152382d7366p+1},
        {0x1.fffffffffffffp-2, 0x1.0c152382d7366p+0},
        {-0x1.fffffffffffffp-2, 0x1.0c152382d7365p+1},
        {-0x1.aa22657537204p-2, 2.0},
        {1.0 - 0x1p-30, 0x1.6a09e6686c6acp-15},
        {-1.0 + 0x1p-30, 0x1.921e4b3a5c691p+1},
        {0.1, 0x1.787b22ce3f59p+0},
        {-0.9, 0x1.586476251e745p+1},
        {0.99, 0x1.21df72882bfd8p-3},
    };
    for (const auto& c : cases) {
        const ArcCosineOutcome outcome = arcCosineOrFault(c[0]);
        EXPECT_FALSE(outcome.domainError) << std::hexfloat << c[0];
        const double below = std::nextafter(c[1], 0.0);
        const double above = std::nextafter(c[1], 4.0);
        EXPECT_TRUE(outcome.value == c[1] || outcome.value == below || outcome.value == above)
            << std::hexfloat << "acos " << c[0] << " gave " << outcome.value << ", correctly rounded " << c[1];
    }
}

TEST(ArcCosineOrFault, RefusesEveryArgumentOutsideTheDomain) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const double outside[] = {
        aboveOne,
        -aboveOne,
        2.0,
        -2.0,
        DBL_MAX,
        -DBL_MAX,
        infinity,
        -infinity,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::signaling_NaN(),
        std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),  // the smallest NaN payload
    };
    for (const double x : outside) {
        EXPECT_TRUE(arcCosineOrFault(x).domainError) << std::hexfloat << x;
    }
}

}  // namespace
