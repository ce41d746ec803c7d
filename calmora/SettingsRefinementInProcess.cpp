// The settings refinement with its trial runs in this process: for tools and tests that have the
// smoothing at hand. The plug-in hands its worker's runs instead.
#include "algorithm/InProcessRun.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SmoothingKernel.h"

namespace calmora {

Refinement RefineSettings(const CImg& image, const NoiseEstimate& estimate, const SmoothingParameters& start,
                          const RefinementOptions& options, int channels, int maxValue)
{
    return RefineSettings(image, estimate, start, options, channels, maxValue, [] {
        return std::make_unique<InProcessRun<SmoothingKernel>>([](Algorithm&) { return 0.0f; });
    });
}

} // namespace calmora
