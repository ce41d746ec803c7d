// Windows's C runtime reads neither hexadecimal floats nor "nan" and "inf", so the number is read
// with std::from_chars, which is locale-independent by definition, after what strtof would skip
// (white space, a sign) has been taken off: the same numbers as strtof in the C locale.
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "common/NumberText.h"

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number beyond float's range, read as strtof reads it: infinity, or zero for a tiny one.
float OutOfRange(std::string_view digits, std::chars_format format)
{
    double wide = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), wide, format);
    if (error == std::errc())
        return static_cast<float>(wide);
    const std::string_view read(digits.data(), static_cast<size_t>(end - digits.data()));
    const bool tiny = read.find("e-") != std::string_view::npos || read.find("E-") != std::string_view::npos ||
                      read.find("p-") != std::string_view::npos || read.find("P-") != std::string_view::npos;
    return tiny ? 0.0f : std::numeric_limits<float>::infinity();
}

} // namespace

bool ParseFloat(std::string_view text, float& value)
{
    size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::string_view digits = text.substr(at);
    if (digits.empty() || digits.front() == '+' || digits.front() == '-')
        return false;
    std::chars_format format = std::chars_format::general;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(digits[2])) || digits[2] == '.')) {
        digits.remove_prefix(2);
        format = std::chars_format::hex;
    }
    float number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, format);
    if (error == std::errc::result_out_of_range)
        number = OutOfRange(digits, format);
    else if (error != std::errc())
        return false;
    value = negative ? -number : number;
    return true;
}
