// Reading the parameter file: each of the seven values is the first value
// on its own line. A value is plain text, or a quoted or parenthesised one
// (always refused unless empty), optionally after a repeat prefix "n*".
// The loops that pass over blank lines and skipped text scan the
// connection's pending bytes in place.
#include "process/doubleRounding.h"  // first: its rules hold for all that follows
#include "files/parameterFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define QUORVET_SCAN_SSE2 1
#endif

#include <fast_float/fast_float.h>

#include "process/failure.h"
#include "process/failureNumbers.h"

namespace quorvet {
namespace {

constexpr std::size_t maxValueLength = 259;
constexpr int maxSignificantDigits = 24;
constexpr unsigned char ctrlZ = 26;

// The characters of one plain value. Characters beyond the buffer make
// the value overlong and are never stored.
struct ValueText {
    char bytes[maxValueLength];
    std::size_t length = 0;
    bool overlong = false;
};

void clearText(ValueText& text) {
    text.length = 0;
    text.overlong = false;
}

void addToText(ValueText& text, unsigned char byte) {
    if (text.length < maxValueLength) {
        text.bytes[text.length++] = static_cast<char>(byte);
    } else {
        text.overlong = true;
    }
}

struct Reader {
    FileConnection& connection;
    std::string_view fileName;
};

[[noreturn]] void fail(const Reader& reader, int number) {
    raiseFileFailure(FailureCategory::read, number, reader.fileName);
}

// A value too long for the value's buffer; the description gives its size.
[[noreturn]] void failOverlong(const Reader& reader, int number) {
    constexpr std::string_view before = "value longer than ";
    constexpr std::string_view after = " characters";
    char description[before.size() + 20 + after.size()];
    char* end = std::copy(before.begin(), before.end(), description);
    end = std::to_chars(end, description + sizeof description, maxValueLength).ptr;
    end = std::copy(after.begin(), after.end(), end);
    const std::size_t length = static_cast<std::size_t>(end - description);
    raiseFailure(FailureCategory::read, number, reader.fileName, std::string_view(description, length));
}

// ---- The byte source -------------------------------------------------

// Skips everything up to and including the next LF, or to the end of the file.
void skipRestOfLine(FileConnection& connection) {
    while (refill(connection)) {
        const std::span<const unsigned char> pending = pendingBytes(connection);
        const auto* lineFeed =
            static_cast<const unsigned char*>(std::memchr(pending.data(), '\n', pending.size()));
        if (lineFeed != nullptr) {
            consume(connection, static_cast<std::size_t>(lineFeed - pending.data()) + 1);
            return;
        }
        consume(connection, pending.size());
    }
}

bool isBlankOrLineFeed(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }

// Passes over a run of blanks, tabs, LFs and CR LF pairs, 16 bytes at a
// time where the processor allows; returns where the run stops.
const unsigned char* passBlankRun(const unsigned char* p, const unsigned char* end) {
    for (;;) {
#ifdef QUORVET_SCAN_SSE2
        const __m128i blank = _mm_set1_epi8(' ');
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lineFeed = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto mask = [&](__m128i equal) { return static_cast<unsigned>(_mm_movemask_epi8(equal)); };
            const unsigned lf = mask(_mm_cmpeq_epi8(bytes, lineFeed));
            const unsigned cr = mask(_mm_cmpeq_epi8(bytes, carriageReturn));
            const unsigned space =
                mask(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, tab)));
            // A CR passes only with its LF in the same 16 bytes.
            const unsigned passing = space | lf | (cr & (lf >> 1));
            if (passing != 0xFFFFu) {
                p += std::countr_zero(~passing);
                break;
            }
            p += 16;
        }
#endif
        if (p < end && isBlankOrLineFeed(*p)) {
            ++p;
        } else if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
            p += 2;
        } else {
            return p;
        }
    }
}

// Skips blanks, tabs and line ends before a value; returns the first other
// byte, taken, or -1 at the end of the file.
int skipToValue(FileConnection& connection) {
    while (refill(connection)) {
        const std::span<const unsigned char> pending = pendingBytes(connection);
        const unsigned char* stop = passBlankRun(pending.data(), pending.data() + pending.size());
        const auto passed = static_cast<std::size_t>(stop - pending.data());
        if (passed == pending.size()) {
            consume(connection, passed);
            continue;
        }
        const unsigned char byte = *stop;
        consume(connection, passed + 1);
        if (byte != '\r') return byte;
        // A CR whose LF is not in this buffer, or that no LF follows.
        skipRestOfLine(connection);
    }
    return -1;
}

// Bytes that end plain value text: separators, line ends and the asterisk.
constexpr std::array<bool, 256> plainTextEnds = [] {
    std::array<bool, 256> ends{};
    for (char byte : {' ', '\t', ',', '/', '\r', '\n', '*'}) ends[static_cast<unsigned char>(byte)] = true;
    return ends;
}();

// Collects plain value text; returns the byte that ended it, taken, or -1
// at the end of the file.
int collectPlainText(FileConnection& connection, ValueText& text) {
    while (refill(connection)) {
        const std::span<const unsigned char> pending = pendingBytes(connection);
        std::size_t taken = 0;
        while (taken < pending.size() && !plainTextEnds[pending[taken]]) addToText(text, pending[taken++]);
        if (taken < pending.size()) {
            consume(connection, taken + 1);
            return pending[taken];
        }
        consume(connection, taken);
    }
    return -1;
}

// ---- Conversions -------------------------------------------------------

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return -1;
}

// Magnitudes stop growing just past the largest 32-bit pattern.
constexpr std::uint64_t magnitudeCap = std::uint64_t{1} << 32;

std::uint64_t appendDigit(std::uint64_t magnitude, std::uint64_t radix, int digit) {
    const std::uint64_t grown = magnitude * radix + static_cast<std::uint64_t>(digit);
    return grown < magnitudeCap ? grown : magnitudeCap;
}

// An integer value or repeat count: decimal, or "r#digits" in base r.
// Form failures are raised where they are met, the range at the end.
std::int32_t convertInteger(const Reader& reader, const ValueText& text) {
    if (text.overlong) failOverlong(reader, failure::notAnInteger);
    const char* p = text.bytes;
    const char* end = text.bytes + text.length;
    if (const void* nul = std::memchr(p, '\0', text.length)) end = static_cast<const char*>(nul);

    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* digits = p;
    std::uint64_t magnitude = 0;
    while (p < end && isDecimalDigit(*p)) magnitude = appendDigit(magnitude, 10, *p++ - '0');

    if (p == end || static_cast<unsigned char>(*p) == ctrlZ) {
        constexpr std::uint64_t largest = 2147483647;
        if (magnitude <= largest) {
            const auto value = static_cast<std::int32_t>(magnitude);
            return negative ? -value : value;
        }
        // Only the exact text "-2147483648" reaches the most negative value.
        if (negative && magnitude == largest + 1 && p - digits == 10) return INT32_MIN;
        fail(reader, failure::integerOutOfRange);
    }
    if (*p != '#') fail(reader, failure::notAnInteger);

    const std::uint64_t radix = magnitude == 0 ? 16 : magnitude;
    if (radix < 2 || radix > 36) fail(reader, failure::badRadix);
    magnitude = 0;
    for (++p; p < end; ++p) {
        if (*p == '#') fail(reader, failure::secondRadixMark);
        const int digit = digitValue(*p);
        if (digit < 0 || static_cast<std::uint64_t>(digit) >= radix) fail(reader, failure::notAnInteger);
        magnitude = appendDigit(magnitude, radix, digit);
    }
    const std::uint64_t limit = radix == 10 ? 2147483647 : 4294967295;
    if (magnitude > limit) fail(reader, failure::integerOutOfRange);
    // Radixes other than 10 give a 32-bit two's-complement pattern.
    std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
}

// A real value: the decimal number written, its significant digits after
// the 24th taken as zero, rounded to the nearest double.
double convertReal(const Reader& reader, const ValueText& text) {
    if (text.overlong) failOverlong(reader, failure::notAReal);
    const char* p = text.bytes;
    const char* end = text.bytes + text.length;

    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

    // value = kept digits as an integer × 10^scale × 10^exponent
    char kept[maxSignificantDigits];
    int keptCount = 0;
    long scale = 0;
    bool anyDigit = false;
    bool point = false;
    for (; p < end; ++p) {
        if (*p == '.') {
            if (point) fail(reader, failure::notAReal);
            point = true;
            continue;
        }
        if (!isDecimalDigit(*p)) break;
        anyDigit = true;
        if (keptCount == 0 && *p == '0') {
            if (point) --scale;
        } else if (keptCount < maxSignificantDigits) {
            kept[keptCount++] = *p;
            if (point) --scale;
        } else if (!point) {
            ++scale;
        }
    }
    if (!anyDigit) fail(reader, failure::notAReal);

    long exponent = 0;
    if (p < end) {
        if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
            ++p;
        } else if (*p != '+' && *p != '-') {
            fail(reader, failure::notAReal);
        }
        bool exponentNegative = false;
        if (p < end && (*p == '+' || *p == '-')) exponentNegative = *p++ == '-';
        if (p == end) fail(reader, failure::notAReal);
        constexpr long exponentCap = 100000;  // far beyond any double, with any digits
        for (; p < end; ++p) {
            if (!isDecimalDigit(*p)) fail(reader, failure::notAReal);
            exponent = exponent * 10 + (*p - '0');
            if (exponent > exponentCap) exponent = exponentCap;
        }
        if (exponentNegative) exponent = -exponent;
    }

    const double zero = negative ? -0.0 : 0.0;
    if (keptCount == 0) return zero;
    const long tenExponent = scale + exponent;
    const long magnitudeExponent = keptCount + tenExponent;  // 10^(m-1) <= value < 10^m
    if (magnitudeExponent > 309) fail(reader, failure::realTooLarge);
    if (magnitudeExponent < -323) return zero;  // below half the smallest subnormal

    char normalised[maxSignificantDigits + 8];
    std::memcpy(normalised, kept, static_cast<std::size_t>(keptCount));
    char* last = normalised + keptCount;
    *last++ = 'e';
    last = std::to_chars(last, normalised + sizeof normalised - 1, tenExponent).ptr;
    *last = '\0';

    // Correctly rounded, subnormal results included. A result beyond the
    // largest double comes back as an infinity (with an out-of-range code
    // from some versions of the library, which changes nothing here).
    double value = 0;
    fast_float::from_chars(normalised, last, value);
    if (std::isinf(value)) fail(reader, failure::realTooLarge);
    return negative ? -value : value;
}

// ---- Scanning one value ------------------------------------------------

// What scanning a value left to do.
struct Scanned {
    bool hasText;   // plain text to convert (else the value is empty)
    bool skipLine;  // the rest of the line is to be skipped after conversion
};

// The text before an asterisk is a repeat count; only its validity matters.
void takeRepeatCount(const Reader& reader, const ValueText& text, bool& repeatRead) {
    if (repeatRead) fail(reader, failure::secondRepeatCount);
    if (convertInteger(reader, text) == 0) fail(reader, failure::zeroRepeatCount);
    repeatRead = true;
}

// Quoted text after its opening quote. A doubled quote stands for one; the
// first character of each continuation line is dropped.
Scanned scanQuoted(const Reader& reader, int quote) {
    FileConnection& connection = reader.connection;
    bool inside = false;
    bool dropNext = false;
    for (;;) {
        const int byte = takeByte(connection);
        if (byte < 0) fail(reader, failure::endOfFile);
        if (byte == '\n' || byte == '\r') {
            if (byte == '\r') skipRestOfLine(connection);
            dropNext = true;
            continue;
        }
        if (dropNext) {
            dropNext = false;
            continue;
        }
        if (byte == quote) {
            const int after = takeByte(connection);
            if (after == quote) {
                inside = true;
                continue;
            }
            if (inside) fail(reader, failure::quotedValue);
            return {false, after >= 0 && after != '\n'};
        }
        inside = true;
    }
}

// Parenthesised text after its opening parenthesis, up to ")" or "/".
// Blanks and line ends are skipped; an asterisk ends a repeat count.
Scanned scanParenthesised(const Reader& reader, ValueText& text, bool& repeatRead) {
    FileConnection& connection = reader.connection;
    bool inside = false;
    clearText(text);
    for (;;) {
        const int byte = takeByte(connection);
        switch (byte) {
            case -1: fail(reader, failure::endOfFile);
            case ' ':
            case '\t':
            case '\n': break;
            case '\r': skipRestOfLine(connection); break;
            case ')':
            case '/':
                if (inside) fail(reader, failure::quotedValue);
                return {false, true};
            case '*':
                inside = true;
                takeRepeatCount(reader, text, repeatRead);
                clearText(text);
                break;
            default:
                inside = true;
                addToText(text, static_cast<unsigned char>(byte));
        }
    }
}

// Finds the line's value and leaves its plain text, if any, in `text`.
Scanned scanValue(const Reader& reader, ValueText& text) {
    FileConnection& connection = reader.connection;
    int byte = skipToValue(connection);
    if (byte < 0) fail(reader, failure::endOfFile);
    bool repeatRead = false;
    for (;;) {
        if (byte == ',' || byte == '/') return {false, true};
        if (byte == '\'' || byte == '"') return scanQuoted(reader, byte);
        if (byte == '(') return scanParenthesised(reader, text, repeatRead);

        clearText(text);
        int ending = byte;
        if (byte != '*') {
            addToText(text, static_cast<unsigned char>(byte));
            ending = collectPlainText(connection, text);
        }
        if (ending == '*') {
            takeRepeatCount(reader, text, repeatRead);
            // The value starts afresh after the asterisk.
            byte = takeByte(connection);
            if (byte < 0 || byte == '\n') return {false, false};
            if (byte == '\r') {
                skipRestOfLine(connection);
                return {false, false};
            }
            if (byte == ' ' || byte == '\t') return {false, true};
            continue;
        }
        if (ending == '\r') {
            skipRestOfLine(connection);
            return {true, false};
        }
        return {true, ending >= 0 && ending != '\n'};
    }
}

// One value of the parameter's type: a double or a 32-bit integer.
template <typename Value>
void readValue(const Reader& reader, Value& parameter) {
    ValueText text;
    const Scanned scanned = scanValue(reader, text);
    if (scanned.hasText) {
        if constexpr (std::is_same_v<Value, double>) {
            parameter = convertReal(reader, text);
        } else {
            parameter = convertInteger(reader, text);
        }
    }
    if (scanned.skipLine) skipRestOfLine(reader.connection);
}

}  // namespace

void readParameterSet(FileConnection& connection, ParameterSet& parameters) {
    const Reader reader{connection, std::string_view(connection.fileName, connection.fileNameLength)};
    readValue(reader, parameters.thrust);
    readValue(reader, parameters.ambientPressure);
    readValue(reader, parameters.areaRatio);
    readValue(reader, parameters.heatCapacityRatio);
    readValue(reader, parameters.throatDiameter);
    readValue(reader, parameters.maxIterations);
    readValue(reader, parameters.pressureTolerance);
}

}  // namespace quorvet
