// The renderer: layout items to records, and the integer and scientific
// fields, checked against tables of cases and against an exact decimal
// expansion computed with big integers (exactDecimal.h).
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "exactDecimal.h"
#include "files/layout.h"
#include "renderForTests.h"
#include "files/decimalDigits.h"
#include "files/fields.h"
#include "files/reportBlocks.h"
#include "calc/results.h"

namespace quorvet {
namespace {

// FE_INEXACT and FE_UNDERFLOW are left out because ordinary rounding and very small results raise
// them. The three flags kept here are the ones the tests clear beforehand and then expect to find
// still clear.
constexpr int endingFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Lets a case name the exact sign, quiet bit and payload of a NaN, which no decimal literal can
// express.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

std::string hexBits(double value) {
    // The text needs 19 bytes: "0x", 16 hex digits and the terminating NUL.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIX64, std::bit_cast<std::uint64_t>(value));
    return text;
}

// One block's bytes, rendered in a buffer of exactly the length that the layout
// promises, over stray bytes and between guard bytes: a column left
// unwritten shows as a stray byte, and a rendering longer or shorter than
// promised fails here.
std::string render(Layout layout, std::vector<FieldValue> values = {}) {
    // This byte must not occur in any expected text, or a column left unwritten could pass for a
    // correct one.
    constexpr char stray = '\x7F';
    constexpr std::size_t guard = 16;
    const std::size_t length = renderedLength(layout);
    std::string buffer(guard + length + guard, stray);
    // The span covers just the promised length, without the guards, so the renderer is told the
    // same size that the layout reports.
    const std::size_t count = renderBlock(layout, values, std::span<char>(buffer).subspan(guard, length));
    EXPECT_EQ(buffer.substr(0, guard) + buffer.substr(guard + length), std::string(2 * guard, stray))
        << "bytes written outside the buffer";
    // The full length is due only when there is a value for each field. With fewer values the
    // block ends early, so then the count may only be smaller, which the check below still allows.
    if (values.size() == static_cast<std::size_t>(fieldCount(layout))) {
        EXPECT_EQ(count, length);
    }
    EXPECT_LE(count, length);
    // Capping the count at the promised length keeps the rear guard out of the returned bytes when
    // a rendering claims too many.
    return buffer.substr(guard, count < length ? count : length);
}

// Splits at CR LF and keeps empty records, so "a\r\n\r\n" gives "a" and "". Bytes after the last
// CR LF are not returned; they fail the check at the end instead.
std::vector<std::string> records(const std::string& bytes) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // The search result is assigned inside the condition, and the step skips both bytes of the CR
    // LF, so start ends up just past the last one found. An empty input gives no records and
    // passes.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        result.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "bytes after the last CR LF";
    return result;
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// ---- integer fields

TEST(IntegerField, RightAlignsOrFillsWithAsterisks) {
    struct Case {
        std::int32_t value;
        int width;
        const char* expected;
    };
    // The sign counts towards the width: -1234567 takes 8 characters and just fits in 8, while
    // -12345678 takes 9 and turns into asterisks. The smallest 32-bit value is written as
    // -2147483647 - 1 because 2147483648 on its own does not fit that type before the minus is
    // applied.
    const Case cases[] = {
        {500, 10, "       500"},
        {2147483647, 10, "2147483647"},
        {-2147483647 - 1, 10, "**********"},
        {-2147483647 - 1, 11, "-2147483648"},
        {1, 6, "     1"},
        {0, 8, "       0"},
        {-7, 8, "      -7"},
        {123456789, 8, "********"},
        {-1234567, 8, "-1234567"},
        {-12345678, 8, "********"},
        {10, 1, "*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatInteger(c.value, c.width), c.expected) << c.value << " in " << c.width;
    }
}

// ---- scientific fields

struct ScientificCase {
    double value;
    int width;
    // Digits after the decimal point; one more always stands before it.
    int digits;
    const char* expected;
};

TEST(ScientificField, TableOfCases) {
    // A number without a minus takes digits + 6 characters: the leading digit, the point, the
    // digits and four for the exponent. With 9 digits that is 15, so 1.0 fits in 15 and -1.0 does
    // not. An exponent of three digits drops the E to stay within the four, as in 1.000000000+100.
    // Rounding comes before that choice: 9.99999999996E99 carries into the short form, and
    // 9.99999999996E-100 carries out of it to E-99. A negative zero shows no minus.
    const ScientificCase cases[] = {
        {1.0E7, 20, 9, "     1.000000000E+07"},
        {0.0, 20, 9, "     0.000000000E+00"},
        {-0.0, 20, 9, "     0.000000000E+00"},
        {-2.5E-3, 20, 9, "    -2.500000000E-03"},
        {1.234567890123E+05, 20, 9, "     1.234567890E+05"},
        {9.9999999996, 20, 9, "     1.000000000E+01"},
        {-9.9999999996, 20, 9, "    -1.000000000E+01"},
        {1.2345678935, 20, 9, "     1.234567894E+00"},
        {1.0E100, 20, 9, "     1.000000000+100"},
        {-1.0E-100, 20, 9, "    -1.000000000-100"},
        {1.0E-99, 20, 9, "     1.000000000E-99"},
        {9.99999999996E99, 20, 9, "     1.000000000+100"},
        {9.99999999996E-100, 20, 9, "     1.000000000E-99"},
        {9.99999999996E-101, 20, 9, "     1.000000000-100"},
        {std::numeric_limits<double>::max(), 20, 9, "     1.797693135+308"},
        {-std::numeric_limits<double>::denorm_min(), 20, 9, "    -4.940656458-324"},
        {1.01325E+05, 17, 9, "  1.013250000E+05"},
        {-123.456, 17, 9, " -1.234560000E+02"},
        {1.0E-14, 10, 2, "  1.00E-14"},
        {-1.5E-15, 10, 2, " -1.50E-15"},
        // The 17-digit form is rounded, not the exact value: 0.1235 is
        // 0.12349999999999999866..., 2.675 is 2.67499999999999982236...
        {0.1235, 10, 2, "  1.24E-01"},
        {2.675, 10, 2, "  2.67E+00"},
        {9.996, 10, 2, "  1.00E+01"},
        {-0.0995, 10, 2, " -9.95E-02"},
        // Fits exactly, or does not fit at all.
        {1.0, 15, 9, "1.000000000E+00"},
        {-1.0, 15, 9, "***************"},
        {1.0, 14, 9, "**************"},
        {1.0E100, 7, 1, "1.0+100"},
        // Digits beyond the 17 available are zeros (0.1 is 0.1000000000000000055...).
        {0.1, 30, 20, "    1.00000000000000010000E-01"},
        {1.0 / 3.0, 30, 20, "    3.33333333333333310000E-01"},
    };
    for (const ScientificCase& c : cases) {
        EXPECT_EQ(formatScientific(c.value, c.width, c.digits), c.expected)
            << hexBits(c.value) << " as (" << c.width << ", " << c.digits << ")";
    }
}

TEST(ScientificField, ValuesThatAreNotFiniteShowTheirTextAndFullStops) {
    struct Case {
        std::uint64_t bits;
        int width;
        const char* expected;
    };
    // The text starts at the left edge and is cut when the width is smaller, so infinity in 3
    // columns is "1#I" and not asterisks. The sign is not shown. The top fraction bit separates
    // QNAN from SNAN, and the one quiet pattern with the sign set and no other fraction bit is
    // IND: adding a 1 in the last place makes it QNAN.
    const Case cases[] = {
        {0x7FF0'0000'0000'0000, 20, "1#INF..............."},
        {0xFFF0'0000'0000'0000, 20, "1#INF..............."},
        {0xFFF8'0000'0000'0000, 20, "1#IND..............."},  // what 0/0 produces
        {0x7FF8'0000'0000'0000, 20, "1#QNAN.............."},
        {0xFFF8'0000'0000'0001, 17, "1#QNAN..........."},
        {0x7FFF'FFFF'FFFF'FFFF, 10, "1#QNAN...."},
        {0x7FF0'0000'0000'0001, 10, "1#SNAN...."},
        {0xFFF4'0000'0000'0000, 6, "1#SNAN"},
        {0x7FF0'0000'0000'0000, 5, "1#INF"},
        {0x7FF0'0000'0000'0000, 3, "1#I"},
    };
    // The flags are sticky and belong to the thread, so whatever earlier code raised has to go
    // before the loop for the final check to mean anything.
    std::feclearexcept(FE_ALL_EXCEPT);
    for (const Case& c : cases) {
        EXPECT_EQ(formatScientific(fromBits(c.bits), c.width, 9), c.expected) << std::hex << c.bits;
    }
    EXPECT_EQ(std::fetestexcept(endingFaults), 0) << "a floating-point operation touched a NaN or infinity";
}

// ---- the 17-digit decimal form

TEST(DecimalForm, ZerosAndValuesThatAreNotFinite) {
    struct Case {
        std::uint64_t bits;
        bool negative;
        int exponent;
        const char* digits;
        bool finite;
    };
    // A value that is not finite carries its text in digits, with exponent 0 and its sign kept. A
    // negative zero differs: it comes back as plain "0" with negative false.
    const Case cases[] = {
        {0x0000'0000'0000'0000, false, 0, "0", true},
        {0x8000'0000'0000'0000, false, 0, "0", true},
        {0xFFF0'0000'0000'0000, true, 0, "1#INF", false},
        {0xFFF8'0000'0000'0000, true, 0, "1#IND", false},
        {0x7FF8'0000'0000'0000, false, 0, "1#QNAN", false},
        {0xFFF4'0000'0000'0001, true, 0, "1#SNAN", false},
    };
    for (const Case& c : cases) {
        const DecimalDigits form = toDecimalDigits(fromBits(c.bits));
        EXPECT_EQ(form.negative, c.negative) << std::hex << c.bits;
        EXPECT_EQ(form.exponent, c.exponent) << std::hex << c.bits;
        EXPECT_STREQ(form.digits, c.digits) << std::hex << c.bits;
        // The count is checked apart from the text, since the string comparison stops at the NUL
        // and would not notice a wrong count.
        EXPECT_EQ(form.digitCount, static_cast<int>(std::string(c.digits).size())) << std::hex << c.bits;
        EXPECT_EQ(form.finite, c.finite) << std::hex << c.bits;
    }
}

// The value equals 0.digits times ten to the exponent, with trailing zeros dropped. So 2.675 has
// exponent 1, 0.1235 has exponent 0, and 1.0E-14 is "1" with exponent -13.
struct FormCase {
    double value;
    const char* digits;
    int exponent;
};

void expectForm(const FormCase& c) {
    const DecimalDigits form = toDecimalDigits(c.value);
    EXPECT_STREQ(form.digits, c.digits) << hexBits(c.value);
    EXPECT_EQ(form.digitCount, static_cast<int>(std::string(c.digits).size())) << hexBits(c.value);
    EXPECT_EQ(form.exponent, c.exponent) << hexBits(c.value);
    // The expected sign is read from bit 63. A case of -0.0 would therefore fail here, because the
    // form of a negative zero is not negative; zeros belong in the table of their own above.
    EXPECT_EQ(form.negative, std::bit_cast<std::uint64_t>(c.value) >> 63 != 0) << hexBits(c.value);
    EXPECT_TRUE(form.finite);
}

// Values whose exact expansion has exactly 18 significant digits, the last
// a 5: they round up, where rounding half to even would keep a 2.
TEST(DecimalForm, ExactTiesRoundAwayFromZero) {
    // The first value has the 18 digits 100000000000000025. Dropping the final 5 rounds the 2
    // before it up to 3, which gives the 17 digits expected. Its negative gives the same digits,
    // so the rounding goes by magnitude.
    const FormCase cases[] = {
        {1000000000000000.25, "10000000000000003", 16},
        {-1000000000000000.25, "10000000000000003", 16},
        {100000000000000.125, "10000000000000013", 15},
        {999999999999999.875, "99999999999999988", 15},
        {2251799813685247.75, "22517998136852478", 16},
        {1000000.00048828125, "10000000004882813", 7},
        {0x1p-25, "29802322387695313", -7},
        {0x3p-25, "89406967163085938", -7},
    };
    for (const FormCase& c : cases) {
        const exact::LeadingDigits expansion = exact::leadingDigits(c.value, 18);
        // Proves from the exact expansion that the case is a tie: the 18th digit is 5 and nothing
        // follows it. The assertion ends the test, so a mistyped case is not mistaken for a
        // conversion error.
        ASSERT_TRUE(expansion.restIsZero && expansion.digits % 10 == 5) << "not a tie: " << c.value;
        expectForm(c);
    }
}

TEST(DecimalForm, CarriesAndRangeEnds) {
    // For 1.0E-14 the carry runs through all 17 nines and leaves a single "1", with the exponent
    // raised from -14 to -13. 1.0E23 lies further below its power of ten, so it keeps its nines
    // and rounds to a final 2. In 18446744073709549568 the 17 digits round to 18446744073709550,
    // whose last zero is dropped, leaving 16.
    const FormCase cases[] = {
        // Just below a power of ten, with 17 nines and then 5 or more.
        {1.0E-14, "1", -13},
        {1.0E-79, "1", -78},
        {1.0E98, "1", 99},
        {-1.0E153, "1", 154},
        {1.0E23, "99999999999999992", 23},  // 9.99999999999999916114e22
        {0.1235, "1235", 0},
        {2.675, "26749999999999998", 1},
        {1.2345678935, "12345678935", 1},
        {0x1p52, "4503599627370496", 16},
        {0x1p63, "92233720368547758", 19},
        {0x1.fffffffffffffp63, "1844674407370955", 20},  // 18446744073709549568
        {std::numeric_limits<double>::max(), "17976931348623157", 309},
        {std::numeric_limits<double>::min(), "22250738585072014", -307},
        {std::numeric_limits<double>::denorm_min(), "49406564584124654", -323},
    };
    for (const FormCase& c : cases) {
        expectForm(c);
    }
}

// The reference itself, on expansions known from elsewhere.
// The conversion's estimate of the decimal exponent of 2^e.
TEST(DecimalForm, FloorOfLog10OfPowersOfTwo) {
    // The range runs from the smallest subnormal to the largest power of two a double can hold, so
    // ldexp is exact throughout.
    for (int e = -1074; e <= 1023; ++e) {
        // The added 1 changes to the 0.digits convention: 2^10 is 1024, the floor of its logarithm
        // is 3, and its expansion has exponent 4.
        ASSERT_EQ(decimal::floorLog10Pow2(e) + 1, exact::leadingDigits(std::ldexp(1.0, e), 1).exponent) << "2^" << e;
    }
}

TEST(ExactExpansion, KnownLeadingDigits) {
    struct Case {
        double value;
        std::uint64_t digits;
        int exponent;
        bool restIsZero;
    };
    // The reference cuts digits off and does not round: 0.1235 continues ...99866 and is expected
    // to end in 986, not 987. Short expansions are filled with zeros, as 1.0E22 shows, and
    // restIsZero tells whether anything other than zeros was cut off. Nineteen digits still fit in
    // 64 bits.
    const Case cases[] = {
        {0.1, 1000000000000000055, 0, false},
        {0.1235, 1234999999999999986, 0, false},
        {2.675, 2674999999999999822, 1, false},
        {0x1p-25, 2980232238769531250, -7, true},
        {1.0E22, 1000000000000000000, 23, true},
        {std::numeric_limits<double>::max(), 1797693134862315708, 309, false},
        {std::numeric_limits<double>::denorm_min(), 4940656458412465441, -323, false},
    };
    for (const Case& c : cases) {
        const exact::LeadingDigits expansion = exact::leadingDigits(c.value, 19);
        EXPECT_EQ(expansion.digits, c.digits);
        EXPECT_EQ(expansion.exponent, c.exponent) << c.digits;
        EXPECT_EQ(expansion.restIsZero, c.restIsZero) << c.digits;
    }
}

// One random finite double against the exact expansion; returns what
// differs, or nothing.
std::string disagreement(double value) {
    const exact::SeventeenDigits expected = exact::seventeenDigits(value);
    const DecimalDigits form = toDecimalDigits(value);
    std::string problem;
    // Once the strings are equal, measuring the form's own text is enough to check digitCount
    // against the expected length.
    const bool sameDigits = std::strcmp(form.digits, expected.digits) == 0 &&
                            form.digitCount == static_cast<int>(std::strlen(form.digits));
    if (!sameDigits || form.exponent != expected.exponent || form.negative != expected.negative || !form.finite) {
        problem = std::string("form ") + form.digits + " e" + std::to_string(form.exponent) + ", expected " +
                  expected.digits + " e" + std::to_string(expected.exponent);
    }
    // A finite number needs at most digits + 7 characters, sign included: 16 for 9 digits and 9
    // for 2. These widths therefore leave room for any finite value, and asterisks cannot hide a
    // wrong digit.
    const int fields[][2] = {{20, 9}, {17, 9}, {10, 2}};
    for (const auto& field : fields) {
        const std::string shown = formatScientific(value, field[0], field[1]);
        // The reference field is made from the 17 expected digits and not from the exact value,
        // because the fields round that form a second time.
        const std::string reference = exact::scientific(expected, field[0], field[1]);
        if (shown != reference) {
            problem += " field <" + shown + ">, expected <" + reference + ">";
        }
    }
    // An empty string means agreement. Otherwise the bit pattern goes in front, so that the value
    // can be rebuilt exactly with fromBits.
    return problem.empty() ? problem : hexBits(value) + ": " + problem;
}

// The exponent bounds are biased, as stored in the double, and must lie within 0 to 0x7FE: 0x7FF
// would make infinities and NaNs, which this comparison does not expect. The fixed seed repeats
// the same values on each run with the same standard library.
void compareRandomDoubles(std::uint64_t seed, int count, int lowestExponent, int highestExponent) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> exponents(lowestExponent, highestExponent);
    int mismatches = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t bits = random();
        const std::uint64_t exponent = static_cast<std::uint64_t>(exponents(random));
        // The mask keeps the sign and the 52 fraction bits and clears the 11 exponent bits, where
        // the drawn exponent then goes. An exponent of 0 gives subnormals. The shift binds tighter
        // than the |.
        const double value = fromBits((bits & 0x800F'FFFF'FFFF'FFFF) | exponent << 52);
        // The increment is reached only when there is a problem, so it counts every mismatch while
        // just the first ten are printed.
        if (const std::string problem = disagreement(value); !problem.empty() && ++mismatches <= 10) {
            ADD_FAILURE() << problem;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(std::fetestexcept(endingFaults), 0);
}

// Random bit patterns of finite doubles: both signs, every exponent,
// subnormals included.
TEST(DecimalForm, AgreesWithExactExpansionOnRandomDoubles) {
    // Exponents are drawn evenly from 2047 values, so roughly 490 of the million are subnormal.
    compareRandomDoubles(0x5eed'0001, 1'000'000, 0, 0x7FE);
}

// The magnitudes a report holds, from about 1e-40 to 1e20, more densely.
TEST(DecimalForm, AgreesWithExactExpansionOnRandomModerateDoubles) {
    // 1023 is the exponent bias, so the magnitudes run from 2^-135 to just below 2^67. That is 202
    // exponents in place of 2047.
    compareRandomDoubles(0x5eed'0002, 300'000, 1023 - 135, 1023 + 66);
}

// ---- layouts and records

TEST(RenderBlock, LayoutExamples) {
    struct Case {
        std::vector<LayoutItem> layout;
        const char* expected;
    };
    // Columns count from 1. In the first case "ab" fills columns 3 and 4, "x" goes to column 2,
    // and Blanks(4) then moves on over "ab" without erasing it. The end of a block closes its last
    // record, so one RecordBreak yields two CR LF pairs and an empty layout yields one.
    const Case cases[] = {
        // A move left replaces what stood there; a move at the end adds nothing.
        {{TabTo(3), Text("ab"), TabTo(2), Text("x"), Blanks(4)}, " xab\r\n"},
        {{RecordBreak()}, "\r\n\r\n"},
        {{Blanks(5), RecordBreak()}, "\r\n\r\n"},
        {{}, "\r\n"},
        {{Blanks(2), Text("a"), Blanks(1), Text("b"), RecordBreak(), TabTo(4), Text("c")},
         "  a b\r\n   c\r\n"},
        {{Text("abcdefgh"), TabTo(3), Text("XY")}, "abXYefgh\r\n"},
        {{Text("a\xE7\xE3"), Text("o")}, "a\xE7\xE3o\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(c.layout), c.expected);
    }
}

TEST(RenderBlock, FieldsTakeValuesInOrderAndWriteTheirWholeWidth) {
    const LayoutItem layout[] = {IntegerField(3), ScientificField(10, 2), Text("|"), IntegerField(2)};
    EXPECT_EQ(render(layout, {integerValue(1), realValue(2.5), integerValue(3)}), "  1  2.50E+00| 3\r\n");

    // A field written over earlier bytes replaces them with its blanks too.
    const LayoutItem over[] = {Text("abcdefgh"), TabTo(3), IntegerField(3)};
    // The 7 is written as two blanks and the digit, which replace "cde"; the bytes after the field
    // stay.
    EXPECT_EQ(render(over, {integerValue(7)}), "ab  7fgh\r\n");
}

TEST(RenderBlock, StopsAtAFieldWithNoValueLeft) {
    const LayoutItem layout[] = {Text("a"), IntegerField(3), Text("b"), RecordBreak()};
    // The field without a value ends the block, so neither "b" nor the break after it appears, and
    // a single CR LF closes the record begun with "a".
    EXPECT_EQ(render(layout), "a\r\n");
}

TEST(RenderBlock, LongRecordsManyRecordsAndWideFields) {
    const LayoutItem far[] = {Text("a"), TabTo(2000), Text("z")};
    // The "z" lands in column 2000: one "a", 1998 blanks, then the "z".
    EXPECT_EQ(render(far), "a" + std::string(1998, ' ') + "z\r\n");

    std::vector<LayoutItem> breaks(300, RecordBreak());
    std::string expected;
    for (int i = 0; i < 301; ++i) expected += "\r\n";
    EXPECT_EQ(render(breaks), expected);

    const LayoutItem wide[] = {IntegerField(30), ScientificField(40, 3)};
    EXPECT_EQ(render(wide, {integerValue(42), realValue(-1.5)}),
              std::string(28, ' ') + "42" + std::string(30, ' ') + "-1.500E+00\r\n");

    // An empty text writes no byte, so the move before it adds nothing.
    const LayoutItem empty[] = {TabTo(5), Text(""), RecordBreak()};
    EXPECT_EQ(render(empty), "\r\n\r\n");
}

// A report writer that keeps each write statement's bytes.
struct CollectingWriter {
    std::vector<std::string> written;
    ReportWriter writer;
    CollectingWriter() {
        // The context points at this object's own vector. A copy would go on adding to the
        // original's, which is why copying is deleted below.
        writer.context = &written;
        // The lambda captures nothing and finds the vector through its context. It copies the
        // bytes at once, because the writer reuses its buffer for the next block.
        writer.writeStatement = [](void* context, const char* bytes, std::size_t count) {
            static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, count);
        };
    }
    CollectingWriter(const CollectingWriter&) = delete;
};

TEST(ReportBlocks, EachBlockStartsAfreshInTheWritersBuffer) {
    // The buffer is reused block after block: the blanks before a field are
    // blanks, not what a longer block left there.
    CollectingWriter collected;
    ReportWriter& writer = collected.writer;
    const std::vector<std::string>& written = collected.written;
    // The order matters: each block is shorter than the one before, so leftovers of the longer
    // block would show in the later ones. The expected bytes come from render, which starts with a
    // fresh buffer.
    writeBlock<parameterEcho>(writer, {realValue(1), realValue(2), realValue(3), realValue(4), realValue(5),
                                       integerValue(6), realValue(7)});
    writeBlock<solverSummary>(writer, {integerValue(1), integerValue(24), realValue(0.5)});
    writeBlock<parameterHeading>(writer, {});
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], render(solverSummary, {integerValue(1), integerValue(24), realValue(0.5)}));
    EXPECT_EQ(written[2], render(parameterHeading));
}

// ---- fixed records

// A record with moves, texts and both kinds of field, none written over.
constexpr LayoutItem fixedItems[] = {Blanks(2), IntegerField(4), Text(" = "), TabTo(14), ScientificField(12, 3),
                                     Blanks(1), Text("x"), TabTo(40), ScientificField(10, 2), Text("|")};
// This has to be a constant, since recordTemplate takes the layout as a template argument.
constexpr Layout fixedLayout{fixedItems};

// The template filled in with the values, as the report's rows are.
template <std::size_t length, std::size_t fields>
std::string fillTemplate(const RecordTemplate<length, fields>& record, const std::vector<FieldValue>& values) {
    // The template's bytes already hold the texts, the blanks and the CR LF, so only the field
    // slots remain to be written over.
    std::string bytes(record.bytes.begin(), record.bytes.end());
    // The values must come in field order and number at least as many as the slots; nothing here
    // checks that.
    for (std::size_t i = 0; i < fields; ++i) {
        const FieldSlot& slot = record.slots[i];
        char* at = bytes.data() + slot.offset;
        if (slot.kind == ItemKind::IntegerField) {
            writeIntegerField(at, values[i].integer, slot.width);
        } else {
            writeScientificField(at, values[i].real, slot.width, slot.digits);
        }
    }
    return bytes;
}

TEST(RecordTemplate, FilledInIsWhatRenderBlockWrites) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The later sets reach the special outcomes: 123456 is too wide for 4 columns, -0.0 loses its
    // sign, 9.999E300 carries to 1.00+301 at two digits, and NaN and infinity show as text.
    const std::vector<std::vector<FieldValue>> valueSets = {
        {integerValue(7), realValue(1.5), realValue(-2.5E-3)},
        {integerValue(-123), realValue(-0.0), realValue(9.999E300)},
        {integerValue(123456), realValue(nan), realValue(-std::numeric_limits<double>::infinity())},
    };
    for (const std::vector<FieldValue>& values : valueSets) {
        EXPECT_EQ(fillTemplate(recordTemplate<fixedLayout>(), values), render(fixedLayout, values));
    }
    EXPECT_EQ(fillTemplate(recordTemplate<fixedLayout>(), valueSets[0]),
              "     7 = " + blanks(4) + "   1.500E+00 x" + blanks(12) + " -2.50E-03|\r\n");

    const std::vector<FieldValue> summary = {integerValue(1), integerValue(501), realValue(-1.24E-16)};
    EXPECT_EQ(fillTemplate(recordTemplate<solverSummary>(), summary), render(solverSummary, summary));
    const std::vector<FieldValue> row = {integerValue(20), realValue(30100.68527), realValue(1.325796291),
                                         realValue(2400895.887), realValue(6.69E-4)};
    EXPECT_EQ(fillTemplate(iterationRowTemplate, row), render(iterationRow, row));
}

// The report's rows: a row whose values repeat the last row's keeps their
// bytes and writes its number again.
TEST(ReportBlocks, IterationRowsAreTheRenderedRows) {
    CollectingWriter collected;
    ReportWriter& writer = collected.writer;
    const std::vector<std::string>& written = collected.written;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The seventh and eighth values of the table's end share a NaN, which compares unequal even to
    // itself, so a repeated row is also covered where == on the values would say they differ.
    const IterationRow rows[] = {
        {1, 125372.722, 1.642307479, 1938186.912, 8061813.088},
        {2, 125372.722, 1.642307479, 1938186.912, 8061813.088},
        {99999999, 125372.722, 1.642307479, 1938186.912, 8061813.088},
        {100000000, 125372.722, 1.642307479, 1938186.912, 8061813.088},  // too wide: asterisks
        {4, 125372.722, 1.642307479, 1938186.912, 0.0},                   // the last value alone changes
        {5, 125372.722, 1.642307479, 1938186.912, -0.0},                  // other bits, the same text
        {6, -1.0E-300, 1.642307479, 1938186.912, -0.0},                   // the first alone changes
        {-7, -1.0E-300, nan, 1.0E100, -0.0},
        {-2147483647 - 1, -1.0E-300, nan, 1.0E100, -0.0},
        {9, 125372.722, 1.642307479, 1938186.912, 8061813.088},  // the first row's values again
    };
    for (const IterationRow& row : rows) {
        writeIterationRow(writer, row.iteration,
                          {row.exitPressure, row.thrustCoefficient, row.chamberPressure, row.pressureChange});
        // Another block between rows uses the writer's buffer, not the kept row.
        writeBlock<solverSummary>(writer, {integerValue(1), integerValue(24), realValue(0.5)});
    }
    // Each row is followed by a summary block, so the rows sit at the even indexes: written[4] is
    // the third row and written[10] the sixth.
    ASSERT_EQ(written.size(), 2 * std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const IterationRow& row = rows[i];
        EXPECT_EQ(written[2 * i], render(iterationRow, {integerValue(row.iteration), realValue(row.exitPressure),
                                                        realValue(row.thrustCoefficient),
                                                        realValue(row.chamberPressure), realValue(row.pressureChange)}))
            << "row " << i + 1;
    }
    EXPECT_EQ(written[4],
              "99999999     1.253727220E+05     1.642307479E+00     1.938186912E+06     8.061813088E+06\r\n");
    EXPECT_EQ(written[6].substr(0, 8), "********");
    // The last field starts after the 8 columns of the number and three fields of 20, at offset
    // 68. The row's -0.0 must show there as a plain zero.
    EXPECT_EQ(written[10].substr(68), "     0.000000000E+00\r\n");
}

// ---- the report's own blocks

TEST(ReportBlocks, ParameterHeading) {
    EXPECT_EQ(render(parameterHeading), "\r\n\r\n\r\n     DADOS\r\n\r\n\r\n");
}

TEST(ReportBlocks, ParameterEcho) {
    const std::vector<std::string> lines =
        records(render(parameterEcho, {realValue(1000), realValue(101325), realValue(10), realValue(1.2),
                                       realValue(0.02), integerValue(50), realValue(-1)}));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "     1.000000000E+03 = Empuxo (N)");
    EXPECT_EQ(lines[0].size(), 33u);
    EXPECT_EQ(lines[1], "     1.013250000E+05 = Press\xE3o ambiente (Pa)");
    // The literal is split before "es" because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. The integer ends at column 13 and 7 blanks follow,
    // which keeps the " = " at the same offset as in the scientific records.
    EXPECT_EQ(lines[5], blanks(11) + "50" + blanks(7) + " = N\xFAmero m\xE1ximo de itera\xE7\xF5" "es");
    EXPECT_EQ(lines[6], "    -1.000000000E+00 = Toler\xE2ncia na press\xE3o (Pa)");
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[i].substr(20, 3), " = ") << "record " << i + 1;
    }
    EXPECT_EQ(lines[7], "");
}

TEST(ReportBlocks, SolverSummary) {
    EXPECT_EQ(render(solverSummary, {integerValue(1), integerValue(24), realValue(-1.5E-15)}),
              blanks(11) + "1 = ponto" + blanks(9) + "24 = itera\xE7\xF5" "es" + blanks(6) +
                  "-1.50E-15 = varia\xE7\xE3o\r\n");
    // The extra digit of 501 and the missing minus of 0.0 are balanced by the blanks in front, so
    // the texts stay in the same columns as above.
    EXPECT_EQ(render(solverSummary, {integerValue(1), integerValue(501), realValue(0.0)}),
              blanks(11) + "1 = ponto" + blanks(8) + "501 = itera\xE7\xF5" "es" + blanks(7) +
                  "0.00E+00 = varia\xE7\xE3o\r\n");
}

TEST(ReportBlocks, ResultsHeading) {
    const std::vector<std::string> lines =
        records(render(resultsHeading, {realValue(2.5), realValue(3.141592653589793 * 0.02 * 0.02 / 4)}));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "     2.500000000E+00 = N\xFAmero de Mach na sa\xED" "da (adim)");
    EXPECT_EQ(lines[2], "     3.141592654E-04 = \xC1rea da garganta da tubeira (m2)");
    EXPECT_EQ(lines[3], "");

    // Each replacement puts in as many bytes as it takes out, so the later offsets do not shift.
    // The four column titles start 20 apart, at 13, 33, 53 and 73, where the leading digits of
    // positive values stand in the rows.
    std::string heading = blanks(81);
    heading.replace(2, 8, "Itera\xE7\xE3o");
    heading.replace(13, 7, "Pe (Pa)");
    heading.replace(33, 9, "Cf (adim)");
    heading.replace(53, 7, "Pc (Pa)");
    heading.replace(73, 8, "Dif (Pa)");
    EXPECT_EQ(lines[4], heading);
}

TEST(ReportBlocks, IterationRow) {
    const std::string row = render(iterationRow, {integerValue(12), realValue(101325), realValue(1.5),
                                                  realValue(2.0E6), realValue(-0.25)});
    EXPECT_EQ(row,
              "      12     1.013250000E+05     1.500000000E+00     2.000000000E+06    -2.500000000E-01\r\n");
    // The row is 8 columns for the number and four fields of 20, plus the CR LF.
    EXPECT_EQ(row.size(), 88u + 2);
}

}  // namespace
}  // namespace quorvet
