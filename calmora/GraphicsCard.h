// GraphicsCard: the smoothing kernel's side of the graphics-card path. It decides once per run,
// on thread 0 before the block layout, whether the run uses the card: only when `gpu` is set, the
// card's curves are not cut short, and a context can be had. A failed context is remembered for
// the kernel's lifetime, so a worker without a usable card pays for the attempt once, not at every
// preview change.
#pragma once

#include <memory>

#include "algorithm/Team.h"
#include "calmora/PreparedSmoothing.h"
#include "calmora/SmoothingParameters.h"
#include "calmora/gpu/GpuEngine.h"
#include "calmora/gpu/SmoothOnGpu.h"
#include "common/CImgF.h"

namespace calmora {

// The pipeline's settings for a run: the same angles, directions and curve constants as the
// processor path.
gpu::GpuSmoothing GpuSettings(const SmoothingParameters& p, const CurveSettings& curve, bool sixteenBit);

// The most samples a curve of these settings takes on the processor. A curve starts at the speed
// n of the diffusion tensor along its angle, at most 1 (the tensor's eigenvalues are), so it is at
// most gauss_prec × s long; it advances by dl per sample, and with alt_amplitude its length grows
// by dl × n0 / n per sample, never less than dl × n0 for the same reason.
double CurveSamplesAtMost(const CurveSettings& curve);

class GraphicsCard {
public:
    // Thread 0, before the block layout. Prints why the card is not used.
    bool UseGraphicsCard(const PluginSettings& settings, const CurveSettings& curve);
    // The largest block side the card accepts (0 when not known).
    int MaxTextureSize() const { return m_pEngine ? m_pEngine->MaxTextureSize() : 0; }
    // Thread 0: the block step after the tensor preparation. I, G: the block and its tensors.
    void SmoothBlock(Team& team, CImgF& I, CImgF& G, const SmoothingParameters& p, const CurveSettings& curve,
                     bool sixteenBit);
    // Thread 0 when it ends: the programs and the context go.
    void ThreadZeroExit();

    // For tests: the engine to use (made on first use otherwise).
    void SetEngine(std::unique_ptr<gpu::GpuEngine> engine) { m_pEngine = std::move(engine); }
    gpu::GpuEngine* Engine() const { return m_pEngine.get(); }

private:
    std::unique_ptr<gpu::GpuEngine> m_pEngine;
    bool m_bUnavailable = false;
};

} // namespace calmora
