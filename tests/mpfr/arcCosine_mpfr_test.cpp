// The arc cosine against MPFR's, rounded to nearest at 53 bits, on random
// arguments of every kind.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "arcCosineArguments.h"
#include "process/arcCosine.h"
#include "process/arcCosineAttempts.h"

namespace quorvet::arcCosineArguments {

// Names the kind in the test's report instead of dumping its bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

}  // namespace quorvet::arcCosineArguments

namespace {

using namespace quorvet;
using namespace quorvet::arcCosineArguments;

double mpfrArcCosine(double x) {
    mpfr_t argument, result;
    mpfr_inits2(53, argument, result, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(argument, x, MPFR_RNDN);
    mpfr_acos(result, argument, MPFR_RNDN);
    const double rounded = mpfr_get_d(result, MPFR_RNDN);
    mpfr_clears(argument, result, static_cast<mpfr_ptr>(nullptr));
    return rounded;
}

// How many of `count` arguments of a kind `arcCosine` misrounds or refuses;
// the first few are reported.
template <typename ArcCosine>
int misrounded(const Kind& kind, int count, std::uint64_t seed, ArcCosine arcCosine) {
    Random random(seed);
    int wrong = 0;
    for (int i = 0; i < count; ++i) {
        const double x = kind.draw(random);
        const ArcCosineOutcome outcome = arcCosine(x);
        const double expected = mpfrArcCosine(x);
        if (outcome.domainError || outcome.value != expected) {
            if (++wrong <= 5) {
                ADD_FAILURE() << std::hexfloat << "acos " << x << " gave " << outcome.value << " (domain error "
                              << outcome.domainError << "), MPFR " << expected;
            }
        }
    }
    return wrong;
}

class AgainstMpfr : public testing::TestWithParam<Kind> {};

TEST_P(AgainstMpfr, NoArgumentIsMisrounded) {
    EXPECT_EQ(misrounded(GetParam(), 300000, 1, [](double x) { return arcCosineOf(x); }), 0);
}

// From 64 bits many arguments need a second or third attempt.
TEST_P(AgainstMpfr, RetriesWithMoreBitsRoundCorrectly) {
    EXPECT_EQ(misrounded(GetParam(), 40000, 2, [](double x) { return quorvet::arcCosineAttempts::arcCosineFrom<2>(x); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AgainstMpfr, testing::ValuesIn(kinds),
                         [](const testing::TestParamInfo<Kind>& kind) { return std::string(kind.param.name); });

}  // namespace
