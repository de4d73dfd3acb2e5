// Writes the arc-cosine reference table of the unit tests, each value
// rounded to nearest by MPFR:
//     quorvet_arcCosine_reference > tests/unit/arcCosineReference.h
// Besides arguments spread over [-1, 1] in value, in bit pattern, near the
// ends and near zero, it keeps the arguments of a large random draw whose
// arc cosines lie closest to a midpoint between two doubles.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <random>
#include <vector>

#include "arcCosineArguments.h"

namespace {

using namespace quorvet::arcCosineArguments;

struct Entry {
    double x;
    double nearness;  // distance of the arc cosine from a midpoint, in units in the last place
};

// acos(x) rounded to nearest, and how far from a midpoint it lies.
double roundedArcCosine(double x, double* nearness) {
    mpfr_t argument, exact, scaled;
    mpfr_inits2(200, argument, exact, scaled, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(argument, x, MPFR_RNDN);
    mpfr_acos(exact, argument, MPFR_RNDN);
    // The arc cosine in units in the last place of its double.
    mpfr_mul_2si(scaled, exact, 53 - mpfr_get_exp(exact), MPFR_RNDN);
    mpfr_frac(scaled, scaled, MPFR_RNDN);
    mpfr_sub_d(scaled, scaled, 0.5, MPFR_RNDN);
    *nearness = std::abs(mpfr_get_d(scaled, MPFR_RNDN));
    mpfr_set_prec(scaled, 53);
    mpfr_acos(scaled, argument, MPFR_RNDN);
    const double rounded = mpfr_get_d(scaled, MPFR_RNDN);
    mpfr_clears(argument, exact, scaled, static_cast<mpfr_ptr>(nullptr));
    return rounded;
}

}  // namespace

int main() {
    std::mt19937_64 random(20261218);
    std::vector<double> arguments = {0.5, -0.5, 0.75, -0.75, 0x1p-1022, -0x1p-1022, 0x1p-60, -0x1p-60,
                                     1.0 - 0x1p-53, -1.0 + 0x1p-53, 1.0 - 0x1p-52, -1.0 + 0x1p-52};
    // Each argument once.
    const auto addNew = [&arguments](double x) {
        if (std::find(arguments.begin(), arguments.end(), x) == arguments.end()) arguments.push_back(x);
    };
    for (const Kind& kind : kinds) {
        const std::size_t before = arguments.size();
        while (arguments.size() < before + 60) addNew(kind.draw(random));
    }

    std::vector<Entry> candidates;
    for (int i = 0; i < 4000000; ++i) {
        const double x = kinds[static_cast<std::size_t>(i) % std::size(kinds)].draw(random);
        double nearness = 0;
        roundedArcCosine(x, &nearness);
        candidates.push_back({x, nearness});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Entry& a, const Entry& b) { return a.nearness < b.nearness; });
    const std::size_t drawn = arguments.size();
    for (auto c = candidates.begin(); arguments.size() < drawn + 60; ++c) addNew(c->x);

    std::printf(
        "// Arc cosines rounded to nearest by MPFR, written by tests/mpfr/arcCosine_reference.cpp;\n"
        "// the last %d are those of a random draw that lie closest to a midpoint between two doubles.\n"
        "#pragma once\n\n"
        "struct ArcCosineReference {\n    double x;\n    double arcCosine;\n};\n\n"
        "inline constexpr ArcCosineReference arcCosineReferences[] = {\n",
        60);
    for (const double x : arguments) {
        double nearness = 0;
        std::printf("    {%a, %a},\n", x, roundedArcCosine(x, &nearness));
    }
    std::printf("};\n");
}
