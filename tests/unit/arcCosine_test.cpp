#include "process/arcCosine.h"
#include "process/arcCosineAttempts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "arcCosineReference.h"

namespace {

using namespace quorvet;

constexpr double subnormal = 0x1p-1074;  // the smallest
constexpr double largestSubnormal = DBL_MIN - subnormal;
constexpr double halfPi = 1.5707963267948966;  // the double nearest pi/2
constexpr double belowOne = 1.0 - 0x1p-53;     // the largest double below 1
constexpr double aboveOne = 1.0 + 0x1p-52;     // the smallest double above 1

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

struct ArcCosineCase {
    double x;
    double expected;  // compared bit for bit, so +0 and -0 differ
};

TEST(ArcCosineOf, FollowsItsCaseTable) {
    const ArcCosineCase cases[] = {
        // Zero or subnormal: the double nearest pi/2.
        {0.0, halfPi},
        {-0.0, halfPi},
        {subnormal, halfPi},
        {-subnormal, halfPi},
        {largestSubnormal, halfPi},
        {-largestSubnormal, halfPi},
        // The ends of the domain: exactly the double nearest pi, and +0.
        {-1.0, 3.141592653589793},
        {1.0, 0.0},
        // Their neighbours: sqrt(2 (1 - x)) and pi minus it, rounded.
        {belowOne, 0x1p-26},
        {-belowOne, 0x1.921fb52442d18p+1},
        // Just below 2, rounded up to it: the rounding carries into the exponent.
        {-0x1.aa22657537204p-2, 2.0},
        {-0x1.aa22657537203p-2, 2.0},
    };
    for (const ArcCosineCase& c : cases) {
        const ArcCosineOutcome outcome = arcCosineOf(c.x);
        EXPECT_FALSE(outcome.domainError) << std::hexfloat << c.x;
        EXPECT_EQ(bitsOf(outcome.value), bitsOf(c.expected))
            << std::hexfloat << "acos " << c.x << " gave " << outcome.value << ", expected " << c.expected;
    }
}

TEST(ArcCosineOf, RefusesEveryArgumentOutsideTheDomain) {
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
        EXPECT_TRUE(arcCosineOf(x).domainError) << std::hexfloat << x;
    }
}

// MPFR's correctly rounded values, checked on every build, from the usual
// first attempt and from one that must often retry with more bits.
TEST(ArcCosineOf, MatchesTheMpfrReferenceTable) {
    const auto expectReference = [](const ArcCosineReference& reference, const ArcCosineOutcome& outcome,
                                    const char* attempt) {
        EXPECT_FALSE(outcome.domainError) << std::hexfloat << reference.x;
        EXPECT_EQ(bitsOf(outcome.value), bitsOf(reference.arcCosine))
            << std::hexfloat << "acos " << reference.x << " from " << attempt << " gave " << outcome.value
            << ", MPFR " << reference.arcCosine;
    };
    for (const ArcCosineReference& reference : arcCosineReferences) {
        expectReference(reference, arcCosineOf(reference.x), "128 bits");
        expectReference(reference, arcCosineAttempts::arcCosineFrom<2>(reference.x), "64 bits");
    }
}

}  // namespace
