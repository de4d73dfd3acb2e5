// Ways of drawing arc-cosine arguments in [-1, 1], for the checks against
// MPFR and the reference table they write.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace quorvet::arcCosineArguments {

using Random = std::mt19937_64;

inline double withRandomSign(double m, Random& random) { return (random() & 1) != 0 ? -m : m; }

inline double uniformInValue(Random& random) { return std::uniform_real_distribution<double>(-1.0, 1.0)(random); }

// Every double of magnitude at most 1 equally likely, zeros and subnormals
// included.
inline double uniformInBits(Random& random) {
    const std::uint64_t one = std::bit_cast<std::uint64_t>(1.0);
    const std::uint64_t bits = std::uniform_int_distribution<std::uint64_t>(0, one)(random);
    return withRandomSign(std::bit_cast<double>(bits), random);
}

// Within a few thousand units in the last place of 1 or -1, or a distance
// of about 2^-k from them, k up to 53.
inline double nearOne(Random& random) {
    double distance = 0;
    if ((random() & 1) != 0) {
        distance = std::uniform_int_distribution<int>(1, 4096)(random) * 0x1p-53;
    } else {
        const int k = std::uniform_int_distribution<int>(1, 53)(random);
        distance = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(random), -k);
    }
    return withRandomSign(1.0 - distance, random);
}

// Of magnitude about 2^-k, k up to 1074: down to the subnormals.
inline double nearZero(Random& random) {
    const int k = std::uniform_int_distribution<int>(1, 1074)(random);
    return withRandomSign(std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(random), -k), random);
}

struct Kind {
    const char* name;
    double (*draw)(Random&);
};

inline constexpr Kind kinds[] = {
    {"uniformInValue", uniformInValue},
    {"uniformInBits", uniformInBits},
    {"nearOne", nearOne},
    {"nearZero", nearZero},
};

}  // namespace quorvet::arcCosineArguments
