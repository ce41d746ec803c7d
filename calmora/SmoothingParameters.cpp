// Defaults of the smoothing parameters and the plug-in settings, and the option string that names
// every parameter differing from its default.
#include "calmora/SmoothingParameters.h"

#include <algorithm>
#include <charconv>

namespace calmora {

void SetDefaults(SmoothingParameters& p) { ::SetDefaults(p, kSmoothingParameterTable); }

void SetDefaults(PluginSettings& s) { ::SetDefaults(s, kPluginSettingsTable); }

namespace {

// "%.3f", then at most 8 characters, then trailing zeros and a trailing point removed. The cut
// never reaches into the digits before the point (10000000 must not become "1"), and zeros are
// stripped only behind the point. Written with to_chars, so the decimal separator is a point
// whatever locale the host has set.
std::string FormatOptionValue(float value)
{
    char buffer[64]; // the largest float needs 39 digits, a sign and ".000"
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                                   std::chars_format::fixed, 3);
    std::string text(buffer, end.ptr);

    const size_t point = text.find('.');
    const size_t integerLength = point == std::string::npos ? text.size() : point;
    text.resize(std::min(text.size(), std::max<size_t>(8, integerLength)));

    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

} // namespace

std::string OptionString(const SmoothingParameters& p)
{
    std::string text;
    ForEachByRank(
        kSmoothingParameterTable, [](const ParameterInfo<SmoothingParameters>& row) { return row.option.order; },
        [&](const ParameterInfo<SmoothingParameters>& row) {
            const bool written = row.option.form == OptionForm::Flag ? row.Get(p) != 0 : row.DiffersFromDefault(p);
            if (!written)
                return;
            if (!text.empty())
                text += ' ';
            text += row.option.text;
            if (row.option.form == OptionForm::Value) {
                text += ' ';
                text += FormatOptionValue(static_cast<float>(row.Get(p)));
            }
        });
    return text;
}

} // namespace calmora
