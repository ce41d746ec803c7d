// Tensor field preparation: from a block image I to the smoothed structure tensors G
// (PrepareTensors, get_structure_tensorXY) and from G to the diffusion tensors T (DiffusionTensors).
// G and T hold 4 floats per pixel: (11, 12, 22, 0).
//
// Threading: every thread of the run calls PrepareTensors and DiffusionTensors with its own team
// object; blur lines and tensor rows are shared through the team's dispenser, the leader does the
// serial parts and prints every line once. The results do not depend on the number of threads.
#pragma once

#include <cstddef>

#include "algorithm/Team.h"
#include "common/CImgF.h"
#include "common/SimdPath.h"

namespace calmora {

enum StageDisplay {
    STAGE_NORMAL = 0,
    STAGE_INITIAL_BLUR = 1,
    STAGE_PRE_TENSOR_BLUR = 2,
    STAGE_SCALED_PRE_TENSOR_BLUR = 3,
    STAGE_STRUCTURE_TENSORS = 4,
    STAGE_SMOOTHED_STRUCTURE_TENSORS = 5,
};

struct TensorSettings {
    float initial_gaussian = 0; // σ0: initial_gaussian in a run's first pass, 0 in later passes
    float alpha = 0;
    float sigma = 0;
    float geometry = 1; // gfact × value_scale
    int stage_display = STAGE_NORMAL;
    SimdPath simd = SimdPath::Baseline; // the blurs' vector width (every width gives the same bits)
};

// Scratch images the preparation reuses from block to block; their contents are not kept.
struct TensorScratch {
    // A four-channel I has its pre-blurred copy B made in G's storage, and the structure tensors
    // then replace B there; this holds the rows they keep aside meanwhile. Any other I has B here.
    CImgF* pScratch;
    CImgF* pPadded;               // the padded copy of the initial blur, freed once it is used
    size_t* pPeakBytes = nullptr; // optional: the largest bytes of I, G, the scratch and the padded copy at once
};

// The floats the scratch holds at most for a block of this size (PrepareTensors grows it to as
// much when it holds less).
size_t TensorScratchFloats(int width, int height, int channels);

// Fills G (resized to I's size × 4) with the smoothed structure tensors of I; a stage display
// replaces I by the stage image. Stops early, with "cancelled\n", when the run is aborted.
void PrepareTensors(Team& team, CImgF& I, CImgF& G, const TensorScratch& scratch, const TensorSettings& settings);

// G = forward/backward-difference structure tensors of B summed over B's channels, for the rows
// the team's dispenser hands out (the leader has reset it to B's height and sized G).
void get_structure_tensorXY(Team& team, const CImgF& B, CImgF& G);
// The same for rows [firstRow, firstRow + rowCount) of G (sized by the caller), on a vector width
// (every width gives the same bits).
void StructureTensorRows(const CImgF& B, CImgF& G, int firstRow, int rowCount, SimdPath simd = SimdPath::Baseline);

// T (sized like G × 4 by the caller) from G, for the rows the dispenser hands out; one progress
// step per row. T may be G itself (each pixel of T depends on the same pixel of G alone). Answers
// the largest T11² + 2·T12² + T22² of the rows this thread took (0 for none; NaNs left out): the
// square of a bound on the length of T·v for every unit vector v.
float DiffusionTensors(Team& team, const CImgF& G, CImgF& T, float sharpness, float anisotropy);

} // namespace calmora
