// The parameter reader, through real files: connectFile on unit 5, then
// readParameterSet. Failures are caught in-process by a hook that throws.
#include "files/parameterFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "doubleBits.h"
#include "failureCapture.h"
#include "failureTable.h"
#include "files/connection.h"
#include "privateFolder.h"
#include "platform/files.h"
#include "process/failure.h"

namespace quorvet {
namespace {

// An empty failure means that the read succeeded. After a failure, values still holds what was
// stored before it, which TooFewValues relies on.
struct Outcome {
    ParameterSet values;
    std::optional<RaisedFailure> failure;
};

// QUORVET_FIXTURES has to be defined by the build as a string literal naming the fixture folder,
// without a slash at its end.
std::string fixture(const char* name) { return std::string(QUORVET_FIXTURES) + "/parameters/" + name; }

// One file per test, in the process's own folder.
std::string tempPath() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is joined without a separator, so privateFolder must return one at its end.
    // Repeated reads within a test reuse this path and overwrite the file.
    return privateFolder() + test->test_suite_name() + "_" + test->name() + ".ent";
}

void writeFile(const std::string& path, const std::string& content) {
    // Binary mode keeps CR, LF, NUL and Ctrl-Z bytes as given, where text mode on Windows would
    // change line ends. Truncation keeps the tail of a longer earlier case out of a shorter one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good());
}

// Connects the file, reads it and disconnects it again, turning a raised failure into data. This
// works only while the throwing hook is installed, so callers belong in tests built on
// ParameterFileTest.
Outcome readPath(const std::string& path) {
    Outcome outcome;
    connectFile(parameterUnit, path.c_str());
    try {
        readParameterSet(*findConnection(parameterUnit), outcome.values);
    } catch (const RaisedFailure& raised) {
        outcome.failure = raised;
    }
    // Reached after success and after a caught failure alike, so the unit is free when the next
    // case of a loop connects its file.
    disconnectFile(parameterUnit);
    return outcome;
}

Outcome readText(const std::string& content) {
    writeFile(tempPath(), content);
    return readPath(tempPath());
}


// The hexadecimal form shows the exact bits, so two doubles that look alike in decimal can still
// be told apart in a failure message.
std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
    return text;
}

// Reads as expected: both the value and its sign and subnormal bits.
::testing::AssertionResult sameDouble(double actual, double expected) {
    if (bitsOf(actual) == bitsOf(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "read " << describe(actual) << ", expected " << describe(expected);
}

// Returns an empty text on success. Comparing that with "" in an assertion then prints the
// failure's number and description, which a bare has_value check would hide.
std::string noFailure(const Outcome& outcome) {
    if (!outcome.failure) return "";
    return "failed with " + std::to_string(outcome.failure->number) + " (" + outcome.failure->description + ")";
}

class ParameterFileTest : public FailureCatchingTest {
protected:
    void SetUp() override { closeAllConnections(); }
    void TearDown() override {
        // The system's calls come back first, so that the closing below and the next test do not
        // run through the logging read that logReads installs.
        platform::fileCalls = platform::systemFileCalls();
        closeAllConnections();
        // The result is ignored because a test that reads only fixtures has no file here. The
        // removal follows the closing, since a system may refuse to delete an open file.
        std::remove(tempPath().c_str());
    }
};

// The six lines after `thrust`, each value distinct so a misplaced read shows.
const std::string otherLines = "2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n";

// Belongs to otherLines: it expects the values 2 to 7 that those lines hold. A first value that
// took too much or too little of the file would shift them.
void expectRest(const ParameterSet& values) {
    EXPECT_TRUE(sameDouble(values.ambientPressure, 2));
    EXPECT_TRUE(sameDouble(values.areaRatio, 3));
    EXPECT_TRUE(sameDouble(values.heatCapacityRatio, 4));
    EXPECT_TRUE(sameDouble(values.throatDiameter, 5));
    EXPECT_EQ(values.maxIterations, 6);
    EXPECT_TRUE(sameDouble(values.pressureTolerance, 7));
}

// ---- Reals -------------------------------------------------------------

struct RealCase {
    std::string text;
    double expected;
};

TEST_F(ParameterFileTest, RealFormsRead) {
    const double smallestSubnormal = std::numeric_limits<double>::denorm_min();
    const double largest = std::numeric_limits<double>::max();
    const std::string manyZeros(200, '0');
    // The long forms of 1 test the cut after 24 digits. Half a step above 1 is 2^-53, about
    // 1.11022302e-16. The text ending in 111022303 has 25 digits; without its last 3 it lies below
    // that half and gives 1.0. The one ending in 11102231 has exactly 24, lies above the half and
    // gives the next double.
    const std::vector<RealCase> cases = {
        {"750", 750},
        {"1.4", 1.4},
        {".05", 0.05},
        {"5.", 5},
        {"1e3", 1e3},
        {"1.0D-3", 1.0e-3},
        {"1.0d3", 1000},
        {"1.0D3", 1000},
        {"-2.5E+02", -250},
        {"+0.5", 0.5},
        {"1.5-3", 1.5e-3},
        {"2+2", 200},
        {"-.5e-1", -0.05},
        {"1.5e-3", 1.5e-3},
        {"0.1", 0.1},
        {"-0", -0.0},
        {"-0.0e5", -0.0},
        {"0e9999", 0.0},
        {"0e-99999999999999999999", 0.0},
        {"-0e99999999999999999999", -0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1e-99999999999999999999", 0.0},
        {"4e-320", 4e-320},
        {"1e-310", 1e-310},
        {"9e307", 9e307},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},  // largest subnormal
        {"2.2250738585072014e-308", 2.2250738585072014e-308},  // smallest normal
        {"4.9406564584124654e-324", smallestSubnormal},
        {"2.4703282292062328e-324", smallestSubnormal},  // just above half of it
        {"2.4703282292062327e-324", 0.0},                // just below half
        {"1.7976931348623157e308", largest},
        {"1.7976931348623158e308", largest},  // below the halfway point to the next power of two
        {"0.00000001e316", 1e308},
        {"123456789012345678901234567890", 123456789012345678901234000000.0},
        // The first 24 significant digits decide; leading zeros do not count.
        {"1.000000000000000111022303", 1.0},
        {"1.00000000000000011102231", 0x1.0000000000001p0},
        {"0000000001.000000000000000111022303", 1.0},
        {"0.0000000001000000000000000111022303e10", 1.0},
        {"1.000000000000000111022302462515654042363166809082031250001", 1.0},
        {"0." + manyZeros + "15", 0.15e-200},
        {manyZeros + "42." + manyZeros.substr(0, 50), 42},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE("value text: " + c.text);
        Outcome outcome = readText(c.text + "\r\n" + otherLines);
        ASSERT_EQ(noFailure(outcome), "");
        EXPECT_TRUE(sameDouble(outcome.values.thrust, c.expected));
        expectRest(outcome.values);
    }
}

struct FailingCase {
    std::string text;
    int number;
};

// Puts each text between before and after, so the same helper serves a bad value on the first line
// and one on the sixth. The file name is compared too, because a report must name the file that
// was being read.
void expectFailures(const std::vector<FailingCase>& cases, const std::string& before,
                    const std::string& after) {
    for (const FailingCase& c : cases) {
        SCOPED_TRACE("value text: " + c.text);
        Outcome outcome = readText(before + c.text + after);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->number, c.number);
        EXPECT_EQ(outcome.failure->category, FailureCategory::read);
        EXPECT_EQ(outcome.failure->fileName, tempPath());
    }
}

// 6103 stands for a text that is not a real, 6102 for one too large for a double.
// 1.7976931348623159e308 lies past the halfway point above the largest double and fails, while the
// same number ending in 8 is read as the largest in RealFormsRead. The text with a NUL is built
// with an explicit length, as a plain literal would end there.
TEST_F(ParameterFileTest, RealFormFailures) {
    expectFailures(
        {
            {"1.5e", 6103},     {"1.5e+", 6103},   {"e5", 6103},         {".", 6103},
            {"-", 6103},        {"+", 6103},       {"1.5.2", 6103},      {"1.5E3.0", 6103},
            {"1.5x", 6103},     {"inf", 6103},     {"nan", 6103},        {"1.2Q3", 6103},
            {"16#FF", 6103},    {"1.4adim", 6103}, {"thrust", 6103},     {"+-1", 6103},
            {"1e+-3", 6103},    {"1.5+", 6103},    {"1.5-3-3", 6103},    {"1e5e5", 6103},
            {".e5", 6103},      {"1.5E 3", 6103}, {"0x10", 6103},
            {std::string("1\0", 2) + "2", 6103},   {"1.5\x1A", 6103},    {"1e400", 6102},
            {"-1e400", 6102},   {"1.7976931348623159e308", 6102},       {"1e99999999999999999999", 6102},
            {"100000000000000000000000000000e290", 6102},       {"1e309", 6102},
        },
        "", "\r\n" + otherLines);
}

// ---- Integers (maxIterations) ----------------------------------------------

const std::string firstFive = "1\r\n2\r\n3\r\n4\r\n5\r\n";

struct IntegerCase {
    std::string text;
    std::int32_t expected;
};

TEST_F(ParameterFileTest, IntegerFormsRead) {
    // A missing base or a base of 0 means 16, so #1f4 is 256 + 240 + 4 = 500. Hexadecimal digits
    // fill 32 bits as a pattern: 16#FFFFFFFF is -1, and a minus sign in front turns it into 1.
    // 16#80000000 is its own negative, so both signs give INT32_MIN. A sign or a base without
    // digits counts as 0.
    const std::vector<IntegerCase> cases = {
        {"500", 500},
        {"+500", 500},
        {"-3", -3},
        {"0500", 500},
        {"16#1F4", 500},
        {"#1f4", 500},
        {"8#764", 500},
        {"0#1F4", 500},
        {"10#500", 500},
        {"2#111110100", 500},
        {"36#Zz", 35 * 36 + 35},
        {"-", 0},
        {"+", 0},
        {"16#", 0},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483647", -2147483647},
        {"000000000000000000002147483647", 2147483647},
        {"16#FFFFFFFF", -1},
        {"-16#FFFFFFFF", 1},
        {"16#80000000", INT32_MIN},
        {"-16#80000000", INT32_MIN},
        {"-#1", -1},
        {"10#2147483647", 2147483647},
        {"-10#2147483647", -2147483647},
        {"16#0000000000000000000000FFFFFFFF", -1},
        // A NUL ends the digits in every form, a Ctrl-Z in the decimal form.
        {std::string("5\0xyz", 5), 5},
        {std::string("16#F\0G", 6), 15},
        {std::string("\0", 1), 0},
        {"5\x1Axyz", 5},
        {"-2147483648\x1A", INT32_MIN},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE("value text: " + c.text);
        // Five plain lines put the tested text on the sixth line, the one place where an integer
        // is read.
        Outcome outcome = readText(firstFive + c.text + "\r\n7\r\n");
        ASSERT_EQ(noFailure(outcome), "");
        EXPECT_EQ(outcome.values.maxIterations, c.expected);
        // The neighbours are checked as well, to show that an odd integer text neither disturbs
        // the value before it nor swallows the line after it.
        EXPECT_TRUE(sameDouble(outcome.values.throatDiameter, 5));
        EXPECT_TRUE(sameDouble(outcome.values.pressureTolerance, 7));
    }
}

// 6101 is a wrong character or digit, 6100 a number out of range, 6303 a base outside 2 to 36 and
// 6302 a second #. In 1#0# the bad base is reported ahead of the second #. Base 10 written as a
// prefix stops at 2147483647 for both signs, so -10#2147483648 fails although plain -2147483648 is
// read.
TEST_F(ParameterFileTest, IntegerFormFailures) {
    expectFailures(
        {
            {"500.0", 6101},          {"5E2", 6101},          {"5x", 6101},
            {"iterations", 6101},     {"1.4", 6101},          {"8#8", 6101},
            {"16#G", 6101},           {"2#2", 6101},          {"x#1", 6101},
            {"16#-1", 6101},          {"16#F\x1A", 6101},     {"+-5", 6101},
            {"2147483648", 6100},     {"-02147483648", 6100}, {"-2147483649", 6100},
            {"+2147483648", 6100},    {"99999999999999999999", 6100},
            {"16#100000000", 6100},   {"10#2147483648", 6100}, {"-10#2147483648", 6100},
            {"1#0", 6303},            {"37#1", 6303},         {"99999999999999999999#1", 6303},
            {"16#1#2", 6302},         {"##", 6302},           {"1#0#", 6303},
            {"36#{", 6101},
        },
        firstFive, "\r\n7\r\n");
}

// ---- Lines, separators, empty values ---------------------------------------

struct FileCase {
    const char* name;
    std::string content;
    ParameterSet expected;
};

// The arguments fill ParameterSet by position, so their order must follow the order of its
// members; the sixth is the integer. Swapping two reals there would still compile.
ParameterSet seven(double a, double b, double c, double d, double e, std::int32_t f, double g) {
    return {a, b, c, d, e, f, g};
}

// The reals go through sameDouble because an expected 0 must not be met by -0.0, which EXPECT_EQ
// would let pass.
void expectValues(const ParameterSet& actual, const ParameterSet& expected) {
    EXPECT_TRUE(sameDouble(actual.thrust, expected.thrust));
    EXPECT_TRUE(sameDouble(actual.ambientPressure, expected.ambientPressure));
    EXPECT_TRUE(sameDouble(actual.areaRatio, expected.areaRatio));
    EXPECT_TRUE(sameDouble(actual.heatCapacityRatio, expected.heatCapacityRatio));
    EXPECT_TRUE(sameDouble(actual.throatDiameter, expected.throatDiameter));
    EXPECT_EQ(actual.maxIterations, expected.maxIterations);
    EXPECT_TRUE(sameDouble(actual.pressureTolerance, expected.pressureTolerance));
}

TEST_F(ParameterFileTest, LinesAndSeparators) {
    // One line supplies one value and the rest of it is dropped, so "750 2.5" gives 750 and the
    // next value comes from the next line. A repeat count is checked but fills nothing further: in
    // "repeat prefixes" the third value is the 0 of its own "3*", not the 1.5 that the count on
    // the first line might suggest. A blank right after the star makes the value empty, so "3*
    // 1.5" is 0.
    const std::vector<FileCase> cases = {
        {"more than seven values", "1\n2\n3\n4\n5\n6\n7\n8\n9\nnot a number\n", seven(1, 2, 3, 4, 5, 6, 7)},
        {"blank lines between", "\r\n  \t \r\n1\r\n\n\n \t2\r\n\t\r\n3\r\n4\r\n5\r\n6\r\n7",
         seven(1, 2, 3, 4, 5, 6, 7)},
        {"comma or slash leaves zero", "  , comment\r\n/\r\n3\r\n,\r\n5\r\n/ 9\r\n7\r\n",
         seven(0, 0, 3, 0, 5, 0, 7)},
        {"two values on a line", "750 2.5\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", seven(750, 2, 3, 4, 5, 6, 7)},
        {"digit groups", "1 000\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", seven(1, 2, 3, 4, 5, 6, 7)},
        {"decimal comma", "1,4\r\n2,5\r\n3\r\n4\r\n5\r\n6,9\r\n7\r\n", seven(1, 2, 3, 4, 5, 6, 7)},
        {"text after a value", "1.4 (adim)\r\n1.4, gamma\r\n1.4/gamma\r\n1.4\tx\r\n5\r\n6 iterations\r\n7",
         seven(1.4, 1.4, 1.4, 1.4, 5, 6, 7)},
        {"repeat prefixes", "3*1.5\r\n1*1.5\r\n3*\r\n1*\r\n3* 1.5\r\n2*6\r\n3*,9\r\n",
         seven(1.5, 1.5, 0, 0, 0, 6, 0)},
        {"repeat counts in other forms", "-3*1.5\r\n16#A*2\r\n3*/\r\n+1*4\r\n5\r\n6\r\n3*",
         seven(1.5, 2, 0, 4, 5, 6, 0)},
        {"empty quotes and parentheses", "''\r\n2\r\n\"\"\r\n4\r\n()\r\n6\r\n( \t )\r\n",
         seven(0, 2, 0, 4, 0, 6, 0)},
        {"empty values end their line", "(/ 9\r\n2\r\n'' 9\r\n4\r\n(\r\n\r\n) 9\r\n6\r\n7",
         seven(0, 2, 0, 4, 0, 6, 7)},
        {"empty quotes after a repeat count", "2*''\r\n3*()\r\n3\r\n4\r\n5\r\n6\r\n7\r\n",
         seven(0, 0, 3, 4, 5, 6, 7)},
        // A continuation line of quoted text loses its first character, here the
        // closing quote of the first line's value and the "x" of the second.
        {"quoted text over lines", "'\r\n''\r\n'\r\nx'\r\n3\r\n4\r\n5\r\n6\r\n7\r\n",
         seven(0, 0, 3, 4, 5, 6, 7)},
        {"LF line ends", "1\n2\n3\n4\n5\n6\n7\n", seven(1, 2, 3, 4, 5, 6, 7)},
        {"LF alone after empty values", "''\n2*\n'\nx'\n3*\t9\n5\n6\n''", seven(0, 0, 0, 0, 5, 6, 0)},
        {"no final line end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", seven(1, 2, 3, 4, 5, 6, 7)},
        {"lone CR loses the rest of the line", "5\r6\n2\r\n3\r\r\n4\r 9 9\n5\n6\r\n7",
         seven(5, 2, 3, 4, 5, 6, 7)},
        {"CR before the value", "\r junk\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", seven(1, 2, 3, 4, 5, 6, 7)},
        {"empty value needs no line end", "1\n2\n3\n4\n5\n6\n,", seven(1, 2, 3, 4, 5, 6, 0)},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = readText(c.content);
        ASSERT_EQ(noFailure(outcome), "");
        expectValues(outcome.values, c.expected);
    }
}

// 6502 is a repeat count that is zero or absent, 6503 a second star, and 6504 quotes or
// parentheses with something in them. Counts are checked inside parentheses too, so (0*1) gives
// 6502 and not 6504. In the second group the open value takes in the lines that follow until the
// file ends. Its last case closes on a new line, but the first character of a continuation line is
// lost, and that was the closing quote.
TEST_F(ParameterFileTest, RepeatQuoteAndEndFailures) {
    expectFailures(
        {
            {"0*1.5", 6502},    {"*1.5", 6502},      {"-*1.5", 6502},      {"#0*1", 6502},
            {"2*3*1.5", 6503},  {"1*2*5", 6503},     {"3**1", 6503},       {"3*(2*1)", 6503},
            {"x*1.5", 6101},    {"1.5*2", 6101},     {"99999999999*1.5", 6100}, {"1#0*1", 6303},
            {"16#1#2*1", 6302},
            {"'1.5'", 6504},    {"(1.0,2.0)", 6504}, {"\"1.5\"", 6504},    {"''''", 6504},
            {"'it''s'", 6504},  {"\"a'\"", 6504},    {"(3*)", 6504},       {"(1/", 6504},
            {"3*'x'", 6504},    {"(*)", 6502},       {"(0*1)", 6502},      {"(2*3*)", 6503},
            {"(x*)", 6101},     {"( 1 2 ,3 )", 6504},
        },
        "", "\r\n" + otherLines);
    // Open quotes or parentheses: the file ends inside the value.
    expectFailures({{"'abc", 6501}, {"'abc''", 6501}, {"\"abc'", 6501}, {"(1.0", 6501}, {"'", 6501},
                    {"(", 6501}, {"'\r\n'", 6501}},
                   "", "\r\n2\r\n3\r\n");
}

TEST_F(ParameterFileTest, TooFewValues) {
    // The number beside each text says how many values can be read before the file runs out. In
    // the last row it is 3, because 4 to 7 stand on the third line and are skipped with it.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {"\r\n \t\r\n\n", 0},
        {"1\r\n2\r\n3\r\n4\r\n5\r\n", 5},
        {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n\r\n   \r\n", 6},
        {"1\r\n2\r\n3 4 5 6 7\r\n", 3},
    };
    for (const auto& [content, valuesPresent] : cases) {
        SCOPED_TRACE(::testing::PrintToString(content));
        Outcome outcome = readText(content);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->number, 6501);
        EXPECT_EQ(outcome.failure->category, FailureCategory::read);
        // The values before the missing one were stored.
        const double readSoFar[] = {outcome.values.thrust, outcome.values.ambientPressure,
                                    outcome.values.areaRatio, outcome.values.heatCapacityRatio,
                                    outcome.values.throatDiameter};
        // The files count up from 1, so value i + 1 must be in place if it was present, and
        // otherwise still be the 0 it started with. For example, with 3 present, the fourth and
        // fifth must be 0.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(readSoFar[i], i < valuesPresent ? i + 1 : 0) << "value " << i + 1;
        }
    }
}

// ---- The value text's buffer -----------------------------------------------

TEST_F(ParameterFileTest, LongValues) {
    // 2 + 254 + 3 = 259 characters, the longest value text accepted. Leading zeros take up room
    // here although they do not count as significant digits.
    const std::string real259 = "0." + std::string(254, '0') + "125";  // 259 characters
    ASSERT_EQ(real259.size(), 259u);
    Outcome outcome = readText(real259 + "\r\n" + otherLines);
    ASSERT_EQ(noFailure(outcome), "");
    EXPECT_TRUE(sameDouble(outcome.values.thrust, 0.125e-254));
    expectRest(outcome.values);

    const std::string integer259 = std::string(256, '0') + "500";
    outcome = readText(firstFive + integer259 + "\r\n7\r\n");
    ASSERT_EQ(noFailure(outcome), "");
    EXPECT_EQ(outcome.values.maxIterations, 500);

    // One character more fails with the form failure of the value's kind.
    const std::vector<std::pair<std::string, int>> tooLong = {
        {"0" + real259 + "\r\n" + otherLines, 6103},
        {firstFive + "0" + integer259 + "\r\n7\r\n", 6101},
        {std::string(300, '0') + "3*1.5\r\n" + otherLines, 6101},
        {"(" + std::string(300, '1') + "*)\r\n" + otherLines, 6101},
        {std::string(100000, '9') + "\r\n" + otherLines, 6103},
    };
    // The kind being read decides the number: 6103 for a real, 6101 for an integer and also for a
    // repeat count, even one in front of a real. The description is the special one for overlong
    // text, not the usual one for that number.
    for (const auto& [content, number] : tooLong) {
        outcome = readText(content);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->number, number);
        EXPECT_EQ(outcome.failure->description, userWords::describedAs(number, "overlong"));
    }

    // Quoted and parenthesised text has no limit: it is refused or empty anyway.
    const std::string longQuoted[] = {"'" + std::string(100000, 'x') + "'", "(" + std::string(100000, '1') + ")"};
    for (const std::string& quoted : longQuoted) {
        outcome = readText(quoted + "\r\n" + otherLines);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->number, 6504);
    }
    // Blanks and a line end between parentheses still make an empty value. The check of the rest
    // shows that reading resumes on the line after the closing parenthesis.
    outcome = readText("(" + std::string(100000, ' ') + "\r\n)\r\n" + otherLines);
    ASSERT_EQ(noFailure(outcome), "");
    expectRest(outcome.values);
}

// ---- Fixture files ---------------------------------------------------------

TEST_F(ParameterFileTest, FixtureFiles) {
    struct Expected {
        const char* name;
        // No values here means that the read must fail with number; otherwise number is not looked
        // at.
        std::optional<ParameterSet> values;
        int number;
    };
    const Expected cases[] = {
        {"typical.ent", seven(5000, 101325, 8, 1.2, 0.05, 50, 0.5), 0},
        {"lf_no_final_line_end.ent", seven(5000, 1.01325e5, 8, 1.2, 5e-2, 50, 5e-1), 0},
        {"empty.ent", std::nullopt, 6501},
        {"five_values.ent", std::nullopt, 6501},
        {"byte_order_mark.ent", std::nullopt, 6103},
        {"ctrl_z_after_last.ent", std::nullopt, 6103},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = readPath(fixture(c.name));
        if (c.values) {
            ASSERT_EQ(noFailure(outcome), "");
            expectValues(outcome.values, *c.values);
        } else {
            ASSERT_TRUE(outcome.failure.has_value());
            EXPECT_EQ(outcome.failure->number, c.number);
            EXPECT_EQ(outcome.failure->fileName, fixture(c.name));
        }
    }
}

// ---- Reading in pieces -----------------------------------------------------

// Counts the reads and the largest piece asked for, passing them on.
struct ReadLog {
    int calls = 0;
    std::size_t largest = 0;
    int refuseAtCall = 0;  // 0: never
};
// Global because the parameters of loggedRead leave no place to hand it a log.
ReadLog readLog;

platform::FileError loggedRead(platform::FileHandle handle, unsigned char* buffer, std::size_t size,
                               std::size_t* got) {
    ++readLog.calls;
    if (size > readLog.largest) readLog.largest = size;
    // The call was counted just above, so the first read is number 1 and a refuseAtCall of 0 never
    // matches.
    if (readLog.calls == readLog.refuseAtCall) {
        *got = 0;
        return platform::FileError::accessDenied;
    }
    // Goes to the system's own table. Through platform::fileCalls, whose read entry is this very
    // function, it would call itself without end.
    return platform::systemFileCalls().read(handle, buffer, size, got);
}

// Call this right before the read to be measured: it clears the counts of an earlier one. TearDown
// takes the logging out again.
void logReads(int refuseAtCall = 0) {
    readLog = {};
    readLog.refuseAtCall = refuseAtCall;
    platform::fileCalls.read = loggedRead;
}

TEST_F(ParameterFileTest, ValuesAcrossPieceBoundaries) {
    // Each value in turn, and the CR LF after it, straddles the end of the
    // first 1024-byte piece at every offset.
    const std::string values =
        "1.2345678901234567\r\n-2.5E+02\r\n3*1.5\r\n(\r\n)\r\n0.05\r\n16#1F4\r\n1.5-3\r\n";
    // The values take up 64 bytes. From offset 940 they end at 1004, inside the first piece, and
    // from 1030 they begin after it; in between, the boundary passes through all of them byte by
    // byte.
    for (std::size_t offset = 940; offset <= 1030; ++offset) {
        SCOPED_TRACE("values start at " + std::to_string(offset));
        std::string padding;
        while (padding.size() + 3 <= offset) padding += (padding.size() % 5 == 0) ? " \r\n" : "\n";
        // The loop stops with at most two bytes to go, so the subtraction cannot wrap around. The
        // blanks lead into the first value's line and bring the start to exactly the wanted
        // offset.
        padding.append(offset - padding.size(), ' ');
        Outcome outcome = readText(padding + values);
        ASSERT_EQ(noFailure(outcome), "");
        expectValues(outcome.values, seven(1.2345678901234567, -250, 1.5, 0, 0.05, 500, 1.5e-3));
    }
    // A lone CR at the end of a piece still loses the next piece's text up to the LF.
    Outcome outcome = readText(std::string(1022, '\n') + "5\r" + "6\n2\n3\n4\n5\n6\n7");
    // 1022 line feeds and the two bytes "5", CR fill the first 1024 bytes exactly, so the 6 to be
    // ignored is the first byte of the next piece.
    ASSERT_EQ(noFailure(outcome), "");
    expectValues(outcome.values, seven(5, 2, 3, 4, 5, 6, 7));
}

TEST_F(ParameterFileTest, LongRunOfBlankLinesReadInPieces) {
    std::string content;
    const char* lines[] = {"\r\n", "\n", " \t \r\n", "\t\n", "                \r\n"};
    // Goes on until the blank part reaches 4 MiB, far more than one buffer holds, with line
    // lengths that do not line up with the pieces.
    for (std::size_t i = 0; content.size() < (std::size_t{4} << 20); ++i) content += lines[i % 5];
    const std::size_t blankBytes = content.size();
    content += "1\r\n" + otherLines.substr(0, otherLines.size() - 2);  // no final line end
    logReads();
    Outcome outcome = readText(content);
    ASSERT_EQ(noFailure(outcome), "");
    EXPECT_TRUE(sameDouble(outcome.values.thrust, 1));
    expectRest(outcome.values);
    // No read may ask for more than the connection's buffer, however long the run of blank lines.
    // The count below is a lower bound: that many full pieces are needed for the blanks alone.
    EXPECT_EQ(readLog.largest, connectionBufferSize);
    EXPECT_GE(static_cast<std::size_t>(readLog.calls), blankBytes / connectionBufferSize);
}

TEST_F(ParameterFileTest, RestOfFileAfterSeventhLineNotRead) {
    logReads();
    const std::string sevenLines = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7 and a long comment\r\n";
    Outcome outcome = readText(sevenLines + std::string(100000, 'x'));
    ASSERT_EQ(noFailure(outcome), "");
    // The seven lines fit into the first piece, so a second read would mean that the reader had
    // looked beyond the line it needed.
    EXPECT_EQ(readLog.calls, 1);
    // A seventh value on its own long line: that line is skipped to its end, no further.
    const std::string seventhLong = otherLines + "7 " + std::string(5000, 'c') + "\n";
    logReads();
    outcome = readText(seventhLong + std::string(100000, 'x'));
    ASSERT_EQ(noFailure(outcome), "");
    // This is the length divided by the buffer size, rounded up. The text has 18 + 2 + 5000 + 1 =
    // 5021 bytes, which for pieces of 1024 bytes makes 5020 / 1024 + 1 = 5 reads. One more would
    // mean reading on past the end of the seventh line.
    EXPECT_EQ(static_cast<std::size_t>(readLog.calls), (seventhLong.size() - 1) / connectionBufferSize + 1);
}

TEST_F(ParameterFileTest, RefusedReadFailsWith6500) {
    // 3000 + 3 + 18 = 3021 bytes need three pieces of 1024, and the values stand in the third.
    // Each refusal tried below therefore comes before the set is complete.
    std::string content = std::string(3000, '\n') + "1\r\n" + otherLines;
    for (int refusedCall : {1, 2, 3}) {
        SCOPED_TRACE("refused read " + std::to_string(refusedCall));
        logReads(refusedCall);
        Outcome outcome = readText(content);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->number, 6500);
        EXPECT_EQ(outcome.failure->category, FailureCategory::read);
        EXPECT_EQ(outcome.failure->fileName, tempPath());
        // The count ends at the refused read: the reader neither tries again nor goes on to later
        // pieces.
        EXPECT_EQ(readLog.calls, refusedCall);
    }
}

// ---- Conversion against references -----------------------------------------

// Six reals per file, the seventh line an integer.
std::vector<double> readReals(const std::vector<std::string>& texts) {
    std::vector<double> results;
    for (std::size_t first = 0; first < texts.size(); first += 6) {
        std::string content;
        for (std::size_t i = 0; i < 6; ++i) {
            // The integer belongs on the sixth line, so it is written just before the sixth real,
            // which then lands on the seventh.
            if (i == 5) content += "1\r\n";
            // The index wraps around, so a last group of fewer than six texts is filled up from
            // the beginning of the list.
            content += texts[(first + i) % texts.size()] + "\r\n";
        }
        Outcome outcome = readText(content);
        // An ASSERT cannot be used in a function that returns a value. After a failed file the
        // loop still adds six results, which keeps the later ones matched to their texts.
        EXPECT_EQ(noFailure(outcome), "") << content;
        const ParameterSet& v = outcome.values;
        for (double value : {v.thrust, v.ambientPressure, v.areaRatio, v.heatCapacityRatio, v.throatDiameter,
                             v.pressureTolerance}) {
            results.push_back(value);
        }
    }
    // Cuts off the results of texts that were repeated to fill the last file.
    results.resize(texts.size());
    return results;
}

TEST_F(ParameterFileTest, ShortestDigitsRoundTrip) {
    // A fixed seed gives the same numbers on each run, so a failing text can be reproduced.
    std::mt19937_64 random(20240611);
    std::vector<std::string> texts;
    std::vector<double> written;
    while (written.size() < 1200) {
        // Random bits instead of random values spread the numbers over the whole range of
        // exponents and both signs. Infinities and NaNs are drawn again, as the file has no form
        // for them.
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        char text[40];
        // Seventeen significant digits are enough to identify a double, so a correct reader must
        // return exactly the bits that were written.
        std::snprintf(text, sizeof text, "%.17g", value);
        std::string form = text;
        // The same number in the other exponent forms of the file.
        const std::size_t e = form.find('e');
        if (e != std::string::npos) {
            // One text in three keeps its e, one gets a D and one loses the letter: 1.5e-300
            // becomes 1.5D-300 or 1.5-300. The last form stays readable because printf puts a sign
            // in front of the exponent, + included. Texts without an exponent are left alone.
            switch (written.size() % 3) {
                case 1: form[e] = 'D'; break;
                case 2: form.erase(e, 1); break;  // sign-only exponent
                default: break;
            }
        }
        texts.push_back(form);
        written.push_back(value);
    }
    const std::vector<double> results = readReals(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(sameDouble(results[i], written[i])) << texts[i];
    }
}

// The reference: digits past the 24th significant one set to zero, then the
// C library's correctly rounded strtod.
double referenceReal(const std::string& text) {
    std::string truncated = text;
    int significant = 0;
    for (char& c : truncated) {
        // The exponent's digits are not part of the significant ones and must stay as they are.
        if (c == 'e') break;
        if (c < '0' || c > '9') continue;
        // Counting starts at the first digit that is not 0, in line with the reader's rule that
        // leading zeros do not count.
        if (significant > 0 || c != '0') ++significant;
        // Digits are replaced, not removed, so the others keep their place value:
        // 12345678901234567890123456 becomes 12345678901234567890123400.
        if (significant > 24) c = '0';
    }
    return std::strtod(truncated.c_str(), nullptr);
}

TEST_F(ParameterFileTest, LongDigitStringsAgainstReference) {
    std::mt19937_64 random(7);
    std::vector<std::string> texts;
    while (texts.size() < 1200) {
        // 20 to 49 digits, so that texts on both sides of the limit of 24 occur.
        const int digits = 20 + static_cast<int>(random() % 30);
        std::string text;
        for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
        // The point may also land before the first digit or after the last, and both are valid
        // forms.
        text.insert(static_cast<std::size_t>(random() % (text.size() + 1)), ".");
        // Exponents from -380 to 319 reach past both ends of the range of doubles. Results that
        // underflow to a subnormal or to zero are kept.
        const int exponent = static_cast<int>(random() % 700) - 380;
        text += "e" + std::to_string(exponent);
        if (random() % 2) text.insert(0, "-");
        // Too large a number makes the reader fail with 6102 and would spoil the whole file of
        // six, so such texts are drawn again.
        if (!std::isfinite(referenceReal(text))) continue;
        texts.push_back(text);
    }
    const std::vector<double> results = readReals(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(sameDouble(results[i], referenceReal(texts[i]))) << texts[i];
    }
}

}  // namespace
}  // namespace quorvet
