/*
 * Adds each selected pixel's streamline average for one angle into the sum image S, then turns the
 * sums into means in I. The threads take rows from the shared dispenser, and each writes only its
 * own rows, so the images need no locks. Between two operations the callers must put a barrier and
 * a dispenser reset, because NormalizeSum reads sums that other threads wrote.
 */
#include "calmora/Streamline.h"

#include <emmintrin.h>

#include <algorithm>
#include <vector>

#include "calmora/StreamlineRows.h"

namespace calmora {

using streamline::Block4;

StreamlinePath EffectivePath(const CImgF& I, const CImgF& S, StreamlinePath requested)
{
    // The vector path loads pixels with aligned 128-bit loads: a stride of 4002 floats would put
    // the next row 8 bytes off a 16-byte boundary.
    const bool four = I.m_iChannels == 4 && S.m_iChannels == 4 && I.m_iStride % 4 == 0 && S.m_iStride % 4 == 0;
    return four ? requested : StreamlinePath::Reference;
}

void do_blur_anisotropic_with_vectors_angle(Team& team, const CImgF& I, const CImgF& W, const CImg* pMask, CImgF& S,
                                            const CurveSettings& curve, StreamlinePath path, uint64_t* pSteps,
                                            const NextW* pNext, SimdPath simd)
{
    uint64_t steps = 0;
    // Each row of the next angle's field goes with the row integrated here: that pass is bound by
    // memory traffic, the integration by computation, so together they overlap.
    auto next = [&](int y) {
        // ForEachRow counts only the integrated row, so the field row adds its own step.
        if (pNext) {
            team.AddProgress(1);
            ComputeWRow(*pNext->pT, *pNext->pW, y, pNext->angle, simd);
        }
        return true;
    };
    if (EffectivePath(I, S, path) == StreamlinePath::Vector) {
        Block4 b;
        b.I = I.m_pData;
        b.W = W.m_pData;
        b.S = S.m_pData;
        b.iStride = I.m_iStride;
        b.wStride = W.m_iStride;
        b.sStride = S.m_iStride;
        b.Nx = I.m_iWidth;
        b.xmax = static_cast<float>(I.m_iWidth - 1);
        b.ymax = static_cast<float>(I.m_iHeight - 1);
        b.curve = curve;
        const bool wide = simd == SimdPath::Avx2 && SimdPathRuns(simd);
        std::vector<float> scratch(wide ? streamline::Avx2ScratchFloats(b.Nx) : 0);
        b.scratch = scratch.data();
        const streamline::VectorRowFunction row = wide ? streamline::SelectVectorRowAvx2(curve)
                                                       : streamline::SelectVectorRow(curve);
        ForEachRow(team, [&](int y) { return row(team, b, pMask, y, steps) && next(y); });
    } else {
        // Rounds the channel count up to a multiple of 4: 3 gives 4, 5 gives 8.
        std::vector<float> acc((static_cast<size_t>(I.m_iChannels) + 3) & ~size_t{3});
        ForEachRow(team, [&](int y) {
            return streamline::ReferenceRow(team, I, W, pMask, S, curve, y, acc, steps) && next(y);
        });
    }
    // Streaming stores are weakly ordered; without the fence another thread could pass the next
    // barrier and read stale field values.
    if (pNext)
        _mm_sfence();
    if (pSteps)
        *pSteps += steps;
}

void NormalizeSum(Team& team, CImgF& S, CImgF& I, const CImg* pMask, int angleCount)
{
    const float N = static_cast<float>(angleCount);
    const int Nx = I.m_iWidth, K = I.m_iChannels;
    int32_t y;
    while (team.Rows().Take(y)) {
        float* s = S.Row(y);
        float* v = I.Row(y);
        for (int x = 0; x < Nx; ++x, s += K, v += K) {
            if (streamline::Selected(pMask, x, y)) {
                for (int k = 0; k < K; ++k)
                    v[k] = s[k] / N;
            }
            // Clears unselected pixels too, so the next block starts from zero whatever its mask.
            std::fill(s, s + K, 0.0f);
        }
    }
}

} // namespace calmora
