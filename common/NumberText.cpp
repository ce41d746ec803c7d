// Formatting through std::to_chars, which is defined to write what printf writes in the C locale.
// Float parsing lives beside it in posix/ParseFloat.cpp.
#include "common/NumberText.h"

#include <charconv>

namespace {

// Unlike std::isspace, these tests do not depend on the locale and accept negative char values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string ToChars(double value, std::chars_format format, int precision)
{
    char buffer[400]; // the largest double has 309 integer digits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    // Text that does not fit the buffer comes back empty: 1e308 with 100 decimals would need 410
    // characters.
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

} // namespace

std::string FormatSignificant(double value, int digits) { return ToChars(value, std::chars_format::general, digits); }

std::string FormatFixed(double value, int decimals) { return ToChars(value, std::chars_format::fixed, decimals); }

bool ParseUnsigned(std::string_view text, uint32_t maximum, uint32_t& value)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    uint64_t number = 0;
    const size_t first = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        number = number * 10 + static_cast<uint64_t>(text[i] - '0');
        // Testing after each digit keeps number within 32 bits before the next step, so the 64-bit
        // product cannot overflow. With maximum 255, "256" fails at its last digit.
        if (number > maximum)
            return false;
    }
    // Empty text, blanks alone or a sign end here; value is written only on success.
    if (i == first)
        return false;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (i != text.size())
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

int64_t ParseLeadingInteger(std::string_view text, int64_t limit)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t number = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        number = number * 10 + (text[i] - '0');
        // Stops at the limit: "-70000" with limit 32767 gives -32767. The digits and text that
        // follow are ignored, and text without a leading number gives 0.
        if (number > limit) {
            number = limit;
            break;
        }
    }
    return negative ? -number : number;
}
