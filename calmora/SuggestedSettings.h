// Smoothing settings suggested for a noise level: a complete SmoothingParameters record for noise of
// standard deviation σ on the 0 … 255 scale (what EstimateNoise reports), adapted to the image's
// detail. The rule was fitted by the noise study in tools/noise_study, whose document gives its
// figures.
#pragma once

#include <array>

#include "calmora/NoiseEstimate.h"
#include "calmora/SmoothingParameters.h"

namespace calmora {

// Settings shared by all training images at one noise level. `strength` is the amplitude summed
// over the iterations: n iterations of amplitude a smooth about as far as one of n × a, so the total
// interpolates smoothly across a change of the iteration count.
struct SuggestionKnot {
    float sigma;
    float strength;
    int32_t iterations;
    float sharpness, anisotropy, alpha, geometry, dl, da; // geometry is the record's `sigma`
};

struct SuggestionRule {
    std::array<SuggestionKnot, 5> knots; // by rising σ
    float strengthExponent;              // outside the knots the strength follows σ^exponent
    // Strength factor for the image: exp(c0 + c1 log detail + c2 log σ), within 0.2 … 6.
    std::array<float, 3> detailFit;
    // The finest angular step (`da`) suggested: finer steps cost time in proportion and gained
    // little in the study (about a point of the tuned gain for 1.6 times the time at σ 20).
    float finestAngle;
};

// The rule the study fitted.
const SuggestionRule& FittedSuggestionRule();

// Every field is set: the parameter table's defaults, overlaid with the rule's settings for σ, kept
// within the dialog's limits. value_scale stays 1.0 (the start flow sets it for 16-bit images).
// σ ≤ 0 or not a number gives amplitude 0, which leaves the image as it is; σ above the knots takes
// the last knot's settings with the strength still growing up to σ 60. `detail`
// (NoiseEstimate::detail) adapts the strength to the image: texture wants less, smooth pictures
// more; 0 leaves the factor out.
SmoothingParameters SuggestSettings(const SuggestionRule& rule, float sigma, float detail);
inline SmoothingParameters SuggestSettings(float sigma, float detail = 0)
{
    return SuggestSettings(FittedSuggestionRule(), sigma, detail);
}
// The noise level the rule and the refinement work from. Noise alike at every brightness and scale
// (`uniform`): the estimate's σ and detail. Noise that grows with the brightness, or whose finest
// scale is gone (JPEG): the level function's σ over the image, with the detail taken over it.
struct SuggestionLevel {
    float sigma = 0;
    float detail = 0;
    bool uniform = true;
};
SuggestionLevel LevelForSuggestion(const NoiseEstimate& estimate);

inline SmoothingParameters SuggestSettings(const NoiseEstimate& estimate)
{
    const SuggestionLevel level = LevelForSuggestion(estimate);
    return SuggestSettings(level.sigma, level.detail);
}

// The factor the rule applies to the strength for an image's detail at noise σ (1 for detail 0).
float DetailFactor(const SuggestionRule& rule, float detail, float sigma);

} // namespace calmora
