// The fixed-width integer and scientific fields, written in place: each
// writes exactly its width in bytes, asterisks when the value does not fit.
#pragma once

#include <cstdint>

namespace quorvet {

// The decimal digits of `value` right-aligned in `width` bytes at `at`, with
// "-" before them when it is negative.
void writeIntegerField(char* at, std::int32_t value, int width);

// One digit, a point, `digits` digits (>= 0) and an exponent, right-aligned in
// `width` bytes at `at`; for a value that is not finite, its special text
// and full stops.
void writeScientificField(char* at, double value, int width, int digits);

}  // namespace quorvet
