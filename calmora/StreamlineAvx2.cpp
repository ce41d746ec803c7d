// The vector integrations on 256-bit vectors: the default mode steps eight curves in the eight
// lanes; the other modes follow eight curves side by side, each as the baseline's four-channel
// vector. Every curve performs the baseline's operations in its order (no fused multiply-add, the
// same comparisons and the same divisions), so the sums are the same bits.
//
// Only the functions between the target pragmas use the wider instructions; everything included
// before them keeps the baseline's, so no shared inline copy can carry them into the baseline.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "calmora/StreamlineRows.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calmora::streamline {

namespace {

#include "calmora/StreamlineSteps.h"

// All bits of lane k of eight set.
inline __m256 LaneMask8(int k)
{
    alignas(32) static constexpr int32_t kBits[16] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm256_loadu_ps(reinterpret_cast<const float*>(kBits + 7 - k));
}

// The default mode (nearest, fast_approx) with eight curves in the eight lanes. A lane whose curve
// ends takes the next pixel's curve; once the row has no more pixels, its lane parks at pixel
// (0, 0) with a zero step and its results are dropped while the others run to their ends.
template <bool kAlt>
bool NearestFastRow8(Team& team, const Block4& block, const CImg* pMask, int y0, uint64_t& rowSteps)
{
    const Block4 b = block;
    const float* wRow = b.W + y0 * b.wStride;
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    const uint8_t* maskRow = pMask ? pMask->Row(y0) : nullptr;
    const float y0f = static_cast<float>(y0);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), sign = _mm256_set1_ps(-0.0f);
    const __m256 xmax = _mm256_set1_ps(b.xmax), ymax = _mm256_set1_ps(b.ymax);
    const __m256i wStride = _mm256_set1_epi32(static_cast<int>(b.wStride));
    const __m256i iStride = _mm256_set1_epi32(static_cast<int>(b.iStride));
    const __m256 dl = _mm256_set1_ps(b.curve.dl);
    uint64_t steps = 0;
    int next = 0;

    enum { X, Y, PX, PY, L_, LMAX, DLN0, SUMW, kFields };
    __m256 v[kFields];
    __m128 acc[8];
    int x0[8];
    unsigned dead = 0;
    __m256 live = _mm256_castsi256_ps(_mm256_set1_epi32(-1));

    auto finish = [&](int k, float sumw) {
        float* s = sRow + 4 * x0[k];
        const __m128 add = sumw > 0.0f ? _mm_div_ps(acc[k], _mm_set1_ps(sumw)) : _mm_load_ps(iRow + 4 * x0[k]);
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), add));
    };
    // Starts the next selected pixel's curve in lane k (in the registers: lanes written through
    // memory would stall on the wide reload); a pixel whose curve is empty adds itself at once.
    // With no pixel left the lane is parked.
    auto start = [&](int k) {
        const __m256 lane = LaneMask8(k);
        auto set = [&](int f, float value) { v[f] = _mm256_blendv_ps(v[f], _mm256_set1_ps(value), lane); };
        while (next < b.Nx) {
            const int x = next++;
            if (maskRow && maskRow[x] == 0)
                continue;
            const float n0 = wRow[4 * x];
            const float L = n0 * b.curve.s * b.curve.gauss_prec;
            if (!(0.0f < L)) {
                float* s = sRow + 4 * x;
                _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), _mm_load_ps(iRow + 4 * x)));
                continue;
            }
            set(X, static_cast<float>(x));
            set(Y, y0f);
            for (int f : {PX, PY, L_, SUMW})
                v[f] = _mm256_andnot_ps(lane, v[f]);
            set(LMAX, L);
            set(DLN0, b.curve.dl * n0);
            acc[k] = _mm_setzero_ps();
            x0[k] = x;
            return;
        }
        for (int f : {X, Y, PX, PY})
            v[f] = _mm256_andnot_ps(lane, v[f]);
        live = _mm256_andnot_ps(lane, live);
        dead |= 1u << k;
    };
    auto refill = [&](unsigned ended) {
        alignas(32) float sumw[8];
        _mm256_store_ps(sumw, v[SUMW]);
        for (; ended != 0; ended &= ended - 1) {
            const int k = __builtin_ctz(ended);
            finish(k, sumw[k]);
            start(k);
        }
    };

    for (int f = 0; f < kFields; ++f)
        v[f] = _mm256_setzero_ps();
    for (int k = 0; k < 8; ++k)
        start(k);
    uint32_t rounds = 0;
    while (dead != 0xFFu) {
        if (++rounds % kAbortCheckSteps == 0 && team.Aborted()) {
            rowSteps += steps;
            return false;
        }
        // A curve that has left the block ends before its step. (NaN compares false: it ends too.)
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(v[X], zero, _CMP_GE_OQ), _mm256_cmp_ps(v[X], xmax, _CMP_LE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(v[Y], zero, _CMP_GE_OQ), _mm256_cmp_ps(v[Y], ymax, _CMP_LE_OQ)));
        const unsigned outside = (static_cast<unsigned>(_mm256_movemask_ps(inside)) ^ 0xFFu) & ~dead;
        if (outside != 0) {
            refill(outside);
            continue;
        }
        // Nearest pixels (the default rounding: half to even) and their offsets.
        const __m256i ix = _mm256_cvtps_epi32(v[X]), iy = _mm256_cvtps_epi32(v[Y]);
        alignas(32) int32_t wo[8], io[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(wo),
                           _mm256_add_epi32(_mm256_mullo_epi32(iy, wStride), _mm256_slli_epi32(ix, 2)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(io),
                           _mm256_add_epi32(_mm256_mullo_epi32(iy, iStride), _mm256_slli_epi32(ix, 2)));
        auto pair = [&](int k) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(b.W + wo[k])), _mm_load_ps(b.W + wo[k + 4]),
                                        1);
        };
        const __m256 w04 = pair(0), w15 = pair(1), w26 = pair(2), w37 = pair(3);
        const __m256 t0 = _mm256_unpacklo_ps(w04, w15), t1 = _mm256_unpacklo_ps(w26, w37); // n n wx wx
        const __m256 t2 = _mm256_unpackhi_ps(w04, w15), t3 = _mm256_unpackhi_ps(w26, w37); // wy wy 0 0
        const __m256 n = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        __m256 dx = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        __m256 dy = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        // Never turn back: dx·px + dy·py < 0 negates the step. A parked lane does not move.
        const __m256 flip = _mm256_and_ps(
            _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(dx, v[PX]), _mm256_mul_ps(dy, v[PY])), zero, _CMP_LT_OQ), sign);
        dx = _mm256_and_ps(_mm256_xor_ps(dx, flip), live);
        dy = _mm256_and_ps(_mm256_xor_ps(dy, flip), live);
        for (int k = 0; k < 8; ++k)
            acc[k] = _mm_add_ps(acc[k], _mm_load_ps(b.I + io[k])); // 1 × sample is the sample itself
        v[SUMW] = _mm256_add_ps(v[SUMW], one);
        steps += static_cast<unsigned>(8 - __builtin_popcount(dead));
        v[PX] = dx;
        v[PY] = dy;
        v[X] = _mm256_add_ps(v[X], dx);
        v[Y] = _mm256_add_ps(v[Y], dy);
        const __m256 l = _mm256_add_ps(v[L_], kAlt ? _mm256_div_ps(v[DLN0], n) : dl);
        // Ends: the length no longer grows (the curve would never end), or it reached L.
        const __m256 ended = _mm256_or_ps(_mm256_cmp_ps(l, v[L_], _CMP_NGT_UQ), _mm256_cmp_ps(l, v[LMAX], _CMP_NLT_UQ));
        v[L_] = l;
        const unsigned endedLanes = static_cast<unsigned>(_mm256_movemask_ps(ended)) & ~dead;
        if (endedLanes != 0)
            refill(endedLanes);
    }
    rowSteps += steps;
    return true;
}

template <int kInterpolation>
VectorRowFunction SelectVectorRow8(bool fast, bool alt)
{
    if (fast)
        return alt ? VectorRow<kInterpolation, true, true, 8> : VectorRow<kInterpolation, true, false, 8>;
    return alt ? VectorRow<kInterpolation, false, true, 8> : VectorRow<kInterpolation, false, false, 8>;
}

} // namespace

} // namespace calmora::streamline

#pragma GCC pop_options

namespace calmora::streamline {

VectorRowFunction SelectVectorRowAvx2(const CurveSettings& curve)
{
    switch (curve.interpolation) {
    case INTERP_NEAREST:
        if (curve.fast_approx)
            return curve.alt_amplitude ? NearestFastRow8<true> : NearestFastRow8<false>;
        return SelectVectorRow8<INTERP_NEAREST>(curve.fast_approx, curve.alt_amplitude);
    case INTERP_LINEAR:
        return SelectVectorRow8<INTERP_LINEAR>(curve.fast_approx, curve.alt_amplitude);
    default:
        return SelectVectorRow8<INTERP_RUNGE_KUTTA>(curve.fast_approx, curve.alt_amplitude);
    }
}

} // namespace calmora::streamline
