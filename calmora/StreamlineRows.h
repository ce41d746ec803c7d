// The row functions of the streamline integration and what they share, for the files that hold
// them: the scalar reference (StreamlineReference.cpp), the vector rows (StreamlineVector.cpp)
// and the driver that picks one per block (Streamline.cpp). Not for use outside the integration.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithm/Team.h"
#include "calmora/PreparedSmoothing.h"
#include "common/CImg.h"
#include "common/CImgF.h"

namespace calmora::streamline {

// A curve checks the abort flag every so many steps, so that a cancel is quick even when tiny
// steps make curves of millions of steps.
constexpr uint32_t kAbortCheckSteps = 1u << 14;

inline float GaussWeight(float l, float twoSigma2)
{
    return static_cast<float>(std::exp(static_cast<double>(-(l * l) / twoSigma2)));
}

inline bool Selected(const CImg* pMask, int x, int y) { return !pMask || pMask->Row(y)[x] != 0; }

// One row of the scalar reference; false when the run was aborted inside it.
bool ReferenceRow(Team& team, const CImgF& I, const CImgF& W, const CImg* pMask, CImgF& S, const CurveSettings& curve,
                  int y0, std::vector<float>& acc, uint64_t& steps);

// The block as the vector rows see it: four floats per pixel in I, W and S.
struct Block4 {
    const float* I;
    const float* W;
    float* S;
    ptrdiff_t iStride, wStride, sStride; // floats
    int Nx;
    float xmax, ymax;
    CurveSettings curve;
    float* scratch = nullptr; // the calling thread's own, for the wide rows (Avx2ScratchFloats)
};

// One row of the vector path; false when the run was aborted inside it.
using VectorRowFunction = bool (*)(Team&, const Block4&, const CImg*, int, uint64_t&);
VectorRowFunction SelectVectorRow(const CurveSettings& curve);
// The same rows on 256-bit vectors (StreamlineAvx2.cpp); only for a processor with AVX2.
VectorRowFunction SelectVectorRowAvx2(const CurveSettings& curve);
// Floats of Block4::scratch that those rows need for a block Nx pixels wide.
size_t Avx2ScratchFloats(int Nx);

} // namespace calmora::streamline
