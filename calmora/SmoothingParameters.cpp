// Defaults of the smoothing parameters and the plug-in settings, and the option string that names
// every parameter differing from its default.
#include "calmora/SmoothingParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/NumberText.h"

namespace calmora {

void SetDefaults(SmoothingParameters& p)
{
    p.value_scale = 1.0f;
    p.initial_gaussian = 0.0f;
    p.amplitude = 60.0f;
    p.sharpness = 0.7f;
    p.anisotropy = 0.3f;
    p.alpha = 0.6f;
    p.sigma = 1.1f;
    p.gfact = 1.0f;
    p.dl = 0.8f;
    p.da = 30.0f;
    p.gauss_prec = 2.0f;
    p.interpolation = 0;
    p.stage_display = 0;
    p.iterations = 1;
    p.fast_approx = 1;
    p.alt_amplitude = 1;
}

void SetDefaults(PluginSettings& s)
{
    s.threads = 0;
    s.gpu = 1;
    s.display = 0;
}

namespace {

// "%.3f", then at most 8 characters, then trailing zeros and a trailing point removed. The cut
// never reaches into the digits before the point (10000000 must not become "1"), and zeros are
// stripped only behind the point.
std::string FormatOptionValue(float value)
{
    // Independent of the process's locale: a host's toolkit may have made printf write a comma.
    std::string text = FormatFixed(static_cast<double>(value), 3);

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

struct FloatOption {
    const char* name;
    float SmoothingParameters::*field;
    float defaultValue;
};

} // namespace

std::string OptionString(const SmoothingParameters& p)
{
    std::string text;
    auto append = [&text](const char* option, const std::string* value) {
        if (!text.empty())
            text += ' ';
        text += option;
        if (value) {
            text += ' ';
            text += *value;
        }
    };
    // NaN counts as equal to the default and is left out.
    auto appendFloat = [&append](const FloatOption& option, float value) {
        if (value != option.defaultValue && !std::isnan(value)) {
            const std::string formatted = FormatOptionValue(value);
            append(option.name, &formatted);
        }
    };
    auto appendInt = [&append](const char* option, int32_t value, int32_t defaultValue) {
        if (value != defaultValue) {
            const std::string formatted = FormatOptionValue(static_cast<float>(value));
            append(option, &formatted);
        }
    };

    static constexpr FloatOption kBeforeIterations[] = {
        {"-dt", &SmoothingParameters::amplitude, 60.0f},
        {"-p", &SmoothingParameters::sharpness, 0.7f},
        {"-a", &SmoothingParameters::anisotropy, 0.3f},
        {"-alpha", &SmoothingParameters::alpha, 0.6f},
        {"-sigma", &SmoothingParameters::sigma, 1.1f},
        {"-gauss", &SmoothingParameters::initial_gaussian, 0.0f},
    };
    static constexpr FloatOption kAfterIterations[] = {
        {"-fact", &SmoothingParameters::gfact, 1.0f},
        {"-dl", &SmoothingParameters::dl, 0.8f},
        {"-da", &SmoothingParameters::da, 30.0f},
        {"-prec", &SmoothingParameters::gauss_prec, 2.0f},
    };

    for (const FloatOption& option : kBeforeIterations)
        appendFloat(option, p.*option.field);
    appendInt("-iter", p.iterations, 1);
    for (const FloatOption& option : kAfterIterations)
        appendFloat(option, p.*option.field);
    appendInt("-interp", p.interpolation, 0);
    if (p.fast_approx)
        append("-fast", nullptr);
    if (p.alt_amplitude)
        append("-alt", nullptr);
    return text;
}

} // namespace calmora
