// For the tests, fuzzers and benchmarks only (the library quorvet_test_support,
// which the program does not link): the fields as strings and the decimal
// form as a record. The program writes its fields in place (fields.h) and
// takes the decimal form as an integer (decimalDigits.h); these give the
// same results as values that a test can compare.
#pragma once

#include <cstdint>
#include <string>

namespace quorvet {

// Exactly `width` bytes: the integer field, or the scientific field with
// `digits` digits after the point.
std::string formatInteger(std::int32_t value, int width);
std::string formatScientific(double value, int width, int digits);

// The decimal form of a double, rounded to 17 significant digits with
// ties away from zero.
struct DecimalDigits {
    bool negative = false;
    int exponent = 0;        // the value is 0.d1d2d3... times 10 to this
    char digits[18] = {};    // NUL-terminated; "0" for zero; special text when not finite
    int digitCount = 0;
    bool finite = true;
};

DecimalDigits toDecimalDigits(double value);

}  // namespace quorvet
