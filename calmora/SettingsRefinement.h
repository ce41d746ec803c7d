// Settings refined on the image itself: a short search on a few crops of the image, each candidate
// scored by its estimated mean squared error (SureRisk), without the clean image. It starts from a
// suggestion (SuggestSettings) and searches the strength (amplitude × iterations), then the
// iterations, the geometry regularity (`sigma`), the structure blur (`alpha`) and the spatial step
// (`dl`), each with the strength around its best.
//
// The crops are fixed by the image's size and the probe by a seed, so the same image always gives
// the same settings. The crops are smoothed as 16-bit images (the 8-bit scale times 256), so that
// a probe step far below one 8-bit level is resolved.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "algorithm/FilterRun.h"
#include "calmora/NoiseEstimate.h"
#include "calmora/SmoothingParameters.h"
#include "common/CImg.h"

namespace calmora {

struct RefinementOptions {
    int crops = 4;      // spread over the image in a grid (1, 2, 4, 6 or 9 fit best)
    int cropSize = 128; // side in pixels, less for smaller images
    // Smoothings run at once, each on one thread (small images gain nothing from splitting
    // their rows): a stage's candidates, their crops and both images of each are shared out over
    // them. 0: one per processor.
    int threads = 0;
    float epsilon = 0.1f; // the probe step, as a share of σ
    uint32_t seed = 0x5eed;
    // The strength factors tried first, then `narrowings` times halving the step (in log) around
    // the best.
    std::vector<float> factors = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
    int narrowings = 2;
    bool iterations = true; // also try 1, 2 and 3 iterations
    bool geometry = true;   // also try half and twice the geometry regularity
    // The structure blur (`alpha`) also tried times each of these, over a wider range of strengths;
    // none: not searched. The noise study found the rule's blur too coarse on textured images.
    std::vector<float> structureBlurFactors = {0.6f};
    bool spatialStep = true; // also try the spatial steps (`dl`) 0.4, 0.8 and 1.2
    // Texture at the noise's own scale raises both the noise estimate and its `detail` figure, and
    // a σ too large makes the risk favour smoothing too much: above `detailPivot` the risks are
    // taken at σ (pivot / detail)^exponent (fitted by the noise study).
    float detailPivot = 3.5f;
    float detailExponent = 0.5f;
    // Above `scaleDetail`, where the three scales separate noise from texture growing at least
    // `scaleRatio` per scale (NoiseEstimate's scaleSigma and scaleRatio), their σ is taken instead,
    // when lower than the estimate (fitted by the noise study; below the ratio the separation read
    // a textured picture's light noise as a third too low). 0: the detail correction alone.
    float scaleDetail = 2.0f;
    float scaleRatio = 0.75f;
    // Among the candidates whose risk is within this share of the lowest, the cheapest is taken
    // (streamline steps: iterations × the curve's length over dl). 0: the lowest risk; the noise
    // study found 2 % no cheaper on the 12-megapixel photograph and worse on the lowest case.
    float riskTolerance = 0.0f;
};

struct RefinementCandidate {
    SmoothingParameters params;
    float factor = 1;      // its strength (amplitude × iterations) over the start's
    double residual = 0;   // |y − f(y)|² / N on the crops, 0 … 255 scale
    double divergence = 0; // the filter's divergence per sample
    double risk = 0;       // estimated mean squared error per sample at the refinement's σ
};

struct Refinement {
    SmoothingParameters params; // the best candidate (value_scale the start's)
    float factor = 1;           // its strength over the start's
    bool refined = false;       // false: the image gave nothing to measure, params is the start
    // The σ the risks were taken at: the estimate's, lowered for texture (scaleDetail, detailPivot) and where
    // the crops' own residuals show it too large.
    float sigma = 0;
    std::vector<RefinementCandidate> tried; // in the order tried
};

// Refines `start` for the first `channels` channels (−1: all) of an 8- or 16-bit image with
// full-scale value maxValue (−1: 255 or 65535), whose noise estimate (σ on the 0 … 255 scale and
// detail) is given. Images under 16 × 16 pixels, σ not positive, a start with amplitude 0 or crops
// without an unclipped sample give the start unchanged (refined false). On an image found to be a
// JPEG file (NoiseEstimate::jpeg) the start's strength stays: only the iterations and the spatial
// step are searched. Where the noise is not alike everywhere (LevelForSuggestion) the defaults are
// one more candidate. Throws Exception when a smoothing run fails.
//
// The trial runs go through runs that makeRun makes, one per smoothing run at once, each used from
// one thread at a time: the plug-in's runs in its worker (RemoteRun), or in this process. Without
// it (the overload in the engine library), they run in this process.
using SmoothingRun = FilterRun<SmoothingParameters, PluginSettings>;
using SmoothingRunFactory = std::function<std::unique_ptr<SmoothingRun>()>;
Refinement RefineSettings(const CImg& image, const NoiseEstimate& estimate, const SmoothingParameters& start,
                          const RefinementOptions& options, int channels, int maxValue,
                          const SmoothingRunFactory& makeRun);
Refinement RefineSettings(const CImg& image, const NoiseEstimate& estimate, const SmoothingParameters& start,
                          const RefinementOptions& options = {}, int channels = -1, int maxValue = -1);

} // namespace calmora
