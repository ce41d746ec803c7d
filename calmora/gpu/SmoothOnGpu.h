// The graphics-card part of a block step: from the block image I and its structure tensors G
// (after the tensor preparation) to the smoothed block, with four fragment programs: the
// diffusion tensors, then per angle the step-vector field and the streamline averages, added up by
// blending, and a last pass that divides by the number of angles. Thread 0 only, with the engine's
// context current.
#pragma once

#include <cstdint>
#include <vector>

#include "calmora/gpu/GpuEngine.h"
#include "common/CImgF.h"

namespace calmora::gpu {

// What the pipeline needs of the run: the abort flag (polled between angles) and the progress
// counter (+1 for the preparation, +1 per angle).
class GpuRunControl {
public:
    virtual ~GpuRunControl() = default;
    virtual bool Aborted() const = 0;
    virtual void AddProgress(uint32_t n) = 0;
};

struct GpuDirection {
    float vx = 0, vy = 0; // the angle's unit vector, as the processor path computes it
};

struct GpuSmoothing {
    std::vector<GpuDirection> directions; // the angle loop, in order
    float sqrt2amplitude = 0;             // √(2 × amplitude)
    float dl = 0;
    float gauss_prec = 0;
    float sharpness = 0;
    float anisotropy = 0;  // limited to 0 … 1 here
    int interpolation = 0; // 0 nearest, otherwise linear texture filtering
    bool fast_approx = true;
    bool alt_amplitude = true;
    bool bSixteenBit = false; // a 16-bit document: the image and the sum keep 32-bit floats
};

// The largest value a 16-bit float holds; G is clamped to ±this before the upload, since an
// infinite tensor gives a pixel that is not a number.
constexpr float kHalfMax = 65504.0f;

// Replaces I by the smoothed block (I keeps the uploaded values when the run is aborted in the
// angle loop). G is clamped in place. Throws Exception on any failure, after freeing every texture
// and framebuffer it made.
void SmoothOnGpu(GpuEngine& engine, CImgF& I, CImgF& G, GpuRunControl& control, const GpuSmoothing& settings);

} // namespace calmora::gpu
