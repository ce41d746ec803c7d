// Smoothing settings suggested for a noise level: a complete SmoothingParameters record for noise of
// standard deviation σ on the 0 … 255 scale (what EstimateNoise reports). The rule was fitted by the
// noise study in tools/noise_study, whose document gives its figures.
#pragma once

#include "calmora/SmoothingParameters.h"

namespace calmora {

// Every field is set: the defaults, overlaid with the settings fitted for σ. value_scale stays 1.0
// (the start flow sets it for 16-bit images). σ ≤ 0 or not a number gives amplitude 0, which leaves
// the image as it is; σ above the fitted range takes the last fitted settings, with the strength
// still growing up to a bound.
SmoothingParameters SuggestSettings(float sigma);

} // namespace calmora
