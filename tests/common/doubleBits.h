// The bits of a double, so that tests compare results bit for bit: -0 is
// not +0, and every NaN has the payload it is shown with.
#pragma once

#include <bit>
#include <cstdint>

inline std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
