// The fields as strings and the decimal form as a record, built on the
// program's own in-place fields and 17-digit form.
#include "renderForTests.h"

#include <cstring>

#include "files/decimalDigits.h"
#include "files/fields.h"

namespace quorvet {

std::string formatInteger(std::int32_t value, int width) {
    // A negative width counts as zero and gives an empty string; otherwise the string is sized
    // first, because the field is written in place into its bytes.
    std::string text(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
    writeIntegerField(text.data(), value, static_cast<int>(text.size()));
    return text;
}

std::string formatScientific(double value, int width, int digits) {
    std::string text(static_cast<std::size_t>(width < 0 ? 0 : width), ' ');
    // A negative digit count is raised to zero before the call.
    writeScientificField(text.data(), value, static_cast<int>(text.size()), digits < 0 ? 0 : digits);
    return text;
}

DecimalDigits toDecimalDigits(double value) {
    const std::uint64_t bits = ieee::bitsOf(value);
    DecimalDigits result;
    if (!ieee::isFinite(bits)) {
        const char* text = decimal::specialText(bits);
        result.finite = false;
        result.negative = ieee::isNegative(bits);
        result.digitCount = static_cast<int>(std::strlen(text));
        // The extra byte copies the terminating NUL, so the text may have at most 17 characters to
        // fit `digits`.
        std::memcpy(result.digits, text, static_cast<std::size_t>(result.digitCount) + 1);
        return result;
    }
    // Zero must leave here, since the trimming loop below relies on a nonzero digit to stop;
    // either zero gives "0" with `negative` false and exponent 0.
    if (ieee::isZero(bits)) {
        result.digits[0] = '0';
        result.digitCount = 1;
        return result;
    }
    const decimal::SeventeenDigits form = decimal::seventeenDigits(bits);
    // The 17 digits, first the leading one, then two runs of eight.
    const std::uint64_t upper = form.digits / 100'000'000;
    // For 12345678901234567, `upper` is 123456789: this call writes 01234567 at 9 to 16, the next
    // 23456789 at 1 to 8, and the leading 1 goes to 0.
    decimal::writeEightDigits(result.digits + 9, static_cast<std::uint32_t>(form.digits % 100'000'000));
    decimal::writeEightDigits(result.digits + 1, static_cast<std::uint32_t>(upper % 100'000'000));
    result.digits[0] = static_cast<char>('0' + upper / 100'000'000);
    int count = 17;
    // Trailing zeros are dropped, so 0.5 goes from 5 and sixteen zeros to "5" with a count of 1.
    while (result.digits[count - 1] == '0') {
        --count;
    }
    result.digits[count] = '\0';
    result.digitCount = count;
    result.exponent = form.exponent;
    result.negative = ieee::isNegative(bits);
    return result;
}

}  // namespace quorvet
