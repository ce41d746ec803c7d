// The suggestion rule: settings tuned at a few noise levels (knots), interpolated between them in
// log σ, with a strength factor for the image's detail.
#include "calmora/SuggestedSettings.h"

#include <algorithm>
#include <cmath>

namespace calmora {

namespace {

// Fitted by tools/noise_study (see its README.md); the study prints this table.
constexpr SuggestionRule kFittedRule = {
    {{
        {5, 27.56f, 1, 0.7f, 0.3f, 0.3f, 0.8f, 0.6f, 15},
        {10, 60.39f, 1, 0.7f, 0.3f, 0.6f, 0.8f, 0.4f, 15},
        {20, 163.73f, 2, 0.7f, 0.3f, 0.6f, 0.8f, 0.4f, 15},
        {30, 117.38f, 3, 0.7f, 0.3f, 1.0f, 1.1f, 1.0f, 15},
        {40, 187.66f, 3, 0.7f, 0.3f, 1.0f, 1.1f, 1.0f, 15},
    }},
    0.889f,
    {3.0499f, -1.3763f, -0.6686f},
    30.0f,
};

// Beyond this σ the strength grows no more: the run's cost grows with it, and such noise is far
// outside what the rule was fitted on.
constexpr float kLargestSigma = 60.0f;
constexpr float kDetailFactorRange[2] = {0.2f, 6.0f};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

} // namespace

const SuggestionRule& FittedSuggestionRule() { return kFittedRule; }

SuggestionLevel LevelForSuggestion(const NoiseEstimate& estimate)
{
    SuggestionLevel level;
    level.sigma = estimate.combined;
    level.detail = estimate.detail;
    if (!(estimate.brightnessDependent || estimate.jpeg) || !(estimate.levelSigma > 0))
        return level;
    level.uniform = false;
    level.sigma = estimate.levelSigma;
    // The detail is the coarse structure over the combined σ: over the level function's σ instead.
    if (estimate.combined > 0)
        level.detail = estimate.detail * estimate.combined / estimate.levelSigma;
    return level;
}

float DetailFactor(const SuggestionRule& rule, float detail, float sigma)
{
    if (!(detail > 0) || !std::isfinite(detail) || !(sigma > 0))
        return 1;
    sigma = std::min(sigma, kLargestSigma);
    const auto& c = rule.detailFit;
    const float factor = std::exp(c[0] + c[1] * std::log(detail) + c[2] * std::log(sigma));
    return std::clamp(factor, kDetailFactorRange[0], kDetailFactorRange[1]);
}

SmoothingParameters SuggestSettings(const SuggestionRule& rule, float sigma, float detail)
{
    SmoothingParameters p{};
    SetDefaults(p); // every row of the parameter table; the rule then sets the fields it was fitted on
    if (!(sigma > 0)) {
        p.amplitude = 0;
        return p;
    }
    sigma = std::min(sigma, kLargestSigma);

    const SuggestionKnot& first = rule.knots.front();
    const SuggestionKnot& last = rule.knots.back();
    SuggestionKnot k;
    if (sigma <= first.sigma) {
        k = first;
        k.strength = first.strength * std::pow(sigma / first.sigma, rule.strengthExponent);
    } else if (sigma >= last.sigma) {
        k = last;
        k.strength = last.strength * std::pow(sigma / last.sigma, rule.strengthExponent);
    } else {
        size_t i = 1;
        while (rule.knots[i].sigma < sigma)
            ++i;
        const SuggestionKnot& lo = rule.knots[i - 1];
        const SuggestionKnot& hi = rule.knots[i];
        // In log σ, where the strength's power law is a straight line.
        const float t = std::log(sigma / lo.sigma) / std::log(hi.sigma / lo.sigma);
        k.sigma = sigma;
        k.strength = std::exp(Lerp(std::log(lo.strength), std::log(hi.strength), t));
        k.iterations = t < 0.5f ? lo.iterations : hi.iterations;
        k.sharpness = Lerp(lo.sharpness, hi.sharpness, t);
        k.anisotropy = Lerp(lo.anisotropy, hi.anisotropy, t);
        k.alpha = Lerp(lo.alpha, hi.alpha, t);
        k.geometry = Lerp(lo.geometry, hi.geometry, t);
        k.dl = Lerp(lo.dl, hi.dl, t);
        k.da = Lerp(lo.da, hi.da, t);
    }
    p.iterations = k.iterations;
    p.amplitude = k.strength * DetailFactor(rule, detail, sigma) / static_cast<float>(k.iterations);
    p.sharpness = k.sharpness;
    p.anisotropy = k.anisotropy;
    p.alpha = k.alpha;
    p.sigma = k.geometry;
    p.dl = k.dl;
    p.da = std::max(k.da, rule.finestAngle);
    // Within the limits the dialog keeps, so that the suggestion is a setting a user could type.
    for (const ParameterInfo<SmoothingParameters>& row : kSmoothingParameterTable) {
        double value = row.Get(p);
        if (row.dialog.hasMinimum)
            value = std::max(value, static_cast<double>(row.dialog.minimum));
        if (row.dialog.hasMaximum)
            value = std::min(value, static_cast<double>(row.dialog.maximum));
        row.Set(p, value);
    }
    return p;
}

} // namespace calmora
