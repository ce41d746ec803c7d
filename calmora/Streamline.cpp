#include "calmora/Streamline.h"

#include <emmintrin.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "calmora/StreamlineRows.h"
#include "common/Diagnostics.h"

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
                                            const NextW* pNext, SimdPath simd, const IntegrationBand* pBand)
{
    uint64_t steps = 0;
    std::function<bool(int)> integrate;
    Block4 b;
    std::vector<float> scratch;
    std::vector<float> acc;
    if (EffectivePath(I, S, path) == StreamlinePath::Vector) {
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
        scratch.resize(wide ? streamline::Avx2ScratchFloats(b.Nx) : 0);
        b.scratch = scratch.data();
        const streamline::VectorRowFunction row = wide ? streamline::SelectVectorRowAvx2(curve)
                                                       : streamline::SelectVectorRow(curve);
        integrate = [&, row](int y) { return row(team, b, pMask, y, steps); };
    } else {
        acc.resize((static_cast<size_t>(I.m_iChannels) + 3) & ~size_t{3});
        integrate = [&](int y) { return streamline::ReferenceRow(team, I, W, pMask, S, curve, y, acc, steps); };
    }
    if (!pBand) {
        // Each row of the next angle's field goes with the row integrated here: that pass is bound
        // by memory traffic, the integration by computation, so together they overlap.
        ForEachRow(team, [&](int y) {
            if (!integrate(y))
                return false;
            if (pNext) {
                team.AddProgress(1);
                ComputeWRow(*pNext->pT, *pNext->pW, y, pNext->angle, simd);
            }
            return true;
        });
    } else {
        // The band's own rows are integrated; every row taken computes its row of the next field.
        auto counted = [&](int y) { return y >= pBand->countedFirst && y < pBand->countedEnd ? 1u : 0u; };
        int32_t first, count;
        bool stopped = false;
        while (!stopped && team.Rows().TakeRun(first, count)) {
            first += pBand->fieldFirst;
            for (int32_t y = first; y < first + count; ++y) {
                if (team.Aborted() || (y >= pBand->first && y < pBand->end && !integrate(y))) {
                    Log("cancelled\n");
                    stopped = true;
                    break;
                }
                team.AddProgress(counted(y));
                if (pNext) {
                    team.AddProgress(counted(y));
                    ComputeWRow(*pNext->pT, *pNext->pW, y, pNext->angle, simd);
                }
            }
        }
    }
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
