// The worker build's concrete algorithm: the edge-preserving smoothing run by the runner.
// (Declaration agreed between the smoothing engine and the worker server; the engine fills in the
// working state and the implementation.)
#pragma once

#include "algorithm/Algorithm.h"
#include "calmora/SmoothingParameters.h"

namespace calmora {

class SmoothingKernel {
public:
    static constexpr RunnerBuild kBuild = RunnerBuild::Worker;

    SmoothingKernel();

    // First in the object: what travels with CMD_START.
    SmoothingParameters m_Params;
    PluginSettings m_Settings;

    void Process(Runner& runner, int iThread);
    void FreeWorkingImages();
};

using Algorithm = ::Algorithm<SmoothingKernel>;

// The progress fraction the worker reports for CMD_GET_STATE (1.0 once finished, else at most 0.999).
float WorkerProgress(const Algorithm& algorithm);

} // namespace calmora
