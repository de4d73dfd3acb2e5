// The arc cosine's error against MPFR's value at 160 bits, in units in the
// last place of the double nearest it, on random arguments of every kind:
// always below one.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "process/arcCosine.h"

namespace {

using namespace quorvet;
using Random = std::mt19937_64;

double withRandomSign(double m, Random& random) { return (random() & 1) != 0 ? -m : m; }

double uniformInValue(Random& random) { return std::uniform_real_distribution<double>(-1.0, 1.0)(random); }

// Every double of magnitude at most 1 equally likely, zeros and subnormals
// included.
double uniformInBits(Random& random) {
    const std::uint64_t one = std::bit_cast<std::uint64_t>(1.0);
    return withRandomSign(std::bit_cast<double>(std::uniform_int_distribution<std::uint64_t>(0, one)(random)),
                          random);
}

// Within a few thousand units in the last place of 1 or -1, or about 2^-k
// from them, k up to 53.
double nearOne(Random& random) {
    double distance = 0;
    if ((random() & 1) != 0) {
        distance = std::uniform_int_distribution<int>(1, 4096)(random) * 0x1p-53;
    } else {
        const int k = std::uniform_int_distribution<int>(1, 53)(random);
        distance = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(random), -k);
    }
    return withRandomSign(1.0 - distance, random);
}

// Within a few thousand units in the last place of 1/2 or -1/2, where the
// reduction changes.
double nearHalf(Random& random) {
    const double half = 0.5 + std::uniform_int_distribution<int>(-4096, 4096)(random) * 0x1p-54;
    return withRandomSign(half, random);
}

struct Kind {
    const char* name;
    double (*draw)(Random&);
};

const Kind kinds[] = {
    {"uniformInValue", uniformInValue},
    {"uniformInBits", uniformInBits},
    {"nearOne", nearOne},
    {"nearHalf", nearHalf},
};

// |value - acos x| in units in the last place of the double nearest acos x.
double errorInUlps(double x, double value) {
    mpfr_t exact, error;
    mpfr_inits2(160, exact, error, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(exact, x, MPFR_RNDN);
    mpfr_acos(exact, exact, MPFR_RNDN);
    const double nearest = mpfr_get_d(exact, MPFR_RNDN);
    double ulps = 0;
    if (nearest != 0) {
        // The spacing of the doubles from the nearest one up, 2^(e - 52).
        int exponent = 0;
        std::frexp(nearest, &exponent);
        mpfr_set_d(error, value, MPFR_RNDN);
        mpfr_sub(error, error, exact, MPFR_RNDN);
        mpfr_mul_2si(error, error, 53 - exponent, MPFR_RNDN);
        ulps = std::fabs(mpfr_get_d(error, MPFR_RNDN));
    } else if (value != 0) {
        ulps = INFINITY;
    }
    mpfr_clears(exact, error, static_cast<mpfr_ptr>(nullptr));
    return ulps;
}

class AgainstMpfr : public testing::TestWithParam<Kind> {};

TEST_P(AgainstMpfr, IsWithinOneUnitInTheLastPlace) {
    Random random(1);
    double worst = 0;
    double worstArgument = 0;
    for (int i = 0; i < 100000; ++i) {
        const double x = GetParam().draw(random);
        const ArcCosineOutcome outcome = arcCosineOrFault(x);
        ASSERT_FALSE(outcome.domainError) << std::hexfloat << x;
        const double ulps = errorInUlps(x, outcome.value);
        if (ulps > worst) {
            worst = ulps;
            worstArgument = x;
        }
    }
    EXPECT_LT(worst, 1.0) << std::hexfloat << "at acos " << worstArgument;
    RecordProperty("worstUlps", std::to_string(worst));
    std::printf("worst error %.3f ulp, at acos %a\n", worst, worstArgument);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AgainstMpfr, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.name); });

}  // namespace
