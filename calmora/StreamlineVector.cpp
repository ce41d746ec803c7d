// The vector integrations: four channels as one 128-bit vector, and several curves followed at
// once so that one curve's memory latency hides behind the others'. Each curve's arithmetic is
// exactly the reference's, step by step.
//
// Which row function runs (SelectVectorRow, at the end of the file):
//   interpolation nearest, fast_approx on   NearestFastRow<alt_amplitude>: four curves in the four
//                                           lanes, refilled as they end
//   nearest with fast_approx off, linear,   VectorRow<interpolation, fast_approx, alt_amplitude>:
//   Runge-Kutta (any other value)           several curves side by side, one vector per curve
// Blocks without four aligned channels take the reference (StreamlineReference.cpp) instead.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "calmora/StreamlineRows.h"
#include "common/Diagnostics.h"

namespace calmora::streamline {

namespace {

#include "calmora/StreamlineSteps.h"

// The default mode (nearest, fast_approx) with four curves in the four lanes of vectors: a round
// steps all four with one short dependency chain. A lane whose curve ends is refilled with the next
// pixel's curve; once the row has no more pixels, the remaining curves finish one at a time.
template <bool kAlt>
bool NearestFastRow(Team& team, const Block4& block, const CImg* pMask, int y0, uint64_t& rowSteps)
{
    const Block4 b = block;
    const float* wRow = b.W + y0 * b.wStride;
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    const uint8_t* maskRow = pMask ? pMask->Row(y0) : nullptr;
    const float y0f = static_cast<float>(y0);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), sign = _mm_set1_ps(-0.0f);
    const __m128 xmax = _mm_set1_ps(b.xmax), ymax = _mm_set1_ps(b.ymax);
    const __m128i wStride = _mm_set1_epi32(static_cast<int>(b.wStride));
    const __m128i iStride = _mm_set1_epi32(static_cast<int>(b.iStride));
    const __m128 dl = _mm_set1_ps(b.curve.dl);
    uint64_t steps = 0;
    int next = 0;

    // Lane state, as vectors while stepping and as arrays while a lane is refilled.
    enum { X, Y, PX, PY, L_, LMAX, DLN0, SUMW, kFields };
    alignas(16) float lanes[kFields][4];
    __m128 v[kFields];
    __m128 acc[4];
    int x0[4];

    auto finish = [&](int k, float sumw) {
        float* s = sRow + 4 * x0[k];
        const __m128 add = sumw > 0.0f ? _mm_div_ps(acc[k], _mm_set1_ps(sumw)) : _mm_load_ps(iRow + 4 * x0[k]);
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), add));
    };
    // Starts the next selected pixel's curve in lane k, in the registers (lanes written through
    // memory would stall on the wide reload); a pixel whose curve is empty adds itself at once.
    auto start = [&](int k) {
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
            const __m128 lane = LaneMask(k);
            auto set = [&](int f, float value) {
                v[f] = _mm_or_ps(_mm_andnot_ps(lane, v[f]), _mm_and_ps(lane, _mm_set1_ps(value)));
            };
            set(X, static_cast<float>(x));
            set(Y, y0f);
            for (int f : {PX, PY, L_, SUMW})
                v[f] = _mm_andnot_ps(lane, v[f]);
            set(LMAX, L);
            set(DLN0, b.curve.dl * n0);
            acc[k] = _mm_setzero_ps();
            x0[k] = x;
            return true;
        }
        return false;
    };
    auto store = [&] {
        for (int f = 0; f < kFields; ++f)
            _mm_store_ps(lanes[f], v[f]);
    };
    // Finishes the curves of lanes `ended` and refills them; false when the row ran out of pixels
    // (the lanes in *pDead then hold no curve).
    auto refill = [&](unsigned ended, unsigned* pDead) {
        alignas(16) float sumw[4];
        _mm_store_ps(sumw, v[SUMW]);
        unsigned dead = 0;
        for (; ended != 0; ended &= ended - 1) {
            const int k = __builtin_ctz(ended);
            finish(k, sumw[k]);
            if (!start(k))
                dead |= 1u << k;
        }
        *pDead = dead;
        return dead == 0;
    };

    unsigned dead = 0;
    for (int f = 0; f < kFields; ++f)
        v[f] = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k)
        if (!start(k))
            dead |= 1u << k;
    uint32_t rounds = 0;
    while (dead == 0) {
        if (++rounds % kAbortCheckSteps == 0 && team.Aborted()) {
            rowSteps += steps;
            return false;
        }
        // A curve that has left the block ends before its step. (NaN compares false: it ends too.)
        const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(v[X], zero), _mm_cmple_ps(v[X], xmax)),
                                         _mm_and_ps(_mm_cmpge_ps(v[Y], zero), _mm_cmple_ps(v[Y], ymax)));
        const unsigned outside = static_cast<unsigned>(_mm_movemask_ps(inside)) ^ 0xFu;
        if (outside != 0) {
            refill(outside, &dead);
            continue;
        }
        // Nearest pixels (the default rounding: half to even) and their offsets.
        const __m128i ix = _mm_cvtps_epi32(v[X]), iy = _mm_cvtps_epi32(v[Y]);
        auto offsets = [&](__m128i stride) {
            const __m128i even = _mm_mul_epu32(iy, stride);                                      // lanes 0, 2
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(iy, 32), stride);                   // lanes 1, 3
            const __m128i rows = _mm_unpacklo_epi64(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd));
            return _mm_add_epi32(rows, _mm_slli_epi32(ix, 2));
        };
        alignas(16) int32_t wo[4], io[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(wo), offsets(wStride));
        _mm_store_si128(reinterpret_cast<__m128i*>(io), offsets(iStride));
        const __m128 w0 = _mm_load_ps(b.W + wo[0]), w1 = _mm_load_ps(b.W + wo[1]);
        const __m128 w2 = _mm_load_ps(b.W + wo[2]), w3 = _mm_load_ps(b.W + wo[3]);
        const __m128 t0 = _mm_unpacklo_ps(w0, w1), t1 = _mm_unpacklo_ps(w2, w3); // n n wx wx
        const __m128 t2 = _mm_unpackhi_ps(w0, w1), t3 = _mm_unpackhi_ps(w2, w3); // wy wy 0 0
        const __m128 n = _mm_movelh_ps(t0, t1);
        __m128 dx = _mm_movehl_ps(t1, t0), dy = _mm_movelh_ps(t2, t3);
        // Never turn back: dx·px + dy·py < 0 negates the step.
        const __m128 flip = _mm_and_ps(_mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(dx, v[PX]), _mm_mul_ps(dy, v[PY])), zero), sign);
        dx = _mm_xor_ps(dx, flip);
        dy = _mm_xor_ps(dy, flip);
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm_add_ps(acc[k], _mm_load_ps(b.I + io[k])); // 1 × sample is the sample itself
        v[SUMW] = _mm_add_ps(v[SUMW], one);
        steps += 4;
        v[PX] = dx;
        v[PY] = dy;
        v[X] = _mm_add_ps(v[X], dx);
        v[Y] = _mm_add_ps(v[Y], dy);
        const __m128 l = _mm_add_ps(v[L_], kAlt ? _mm_div_ps(v[DLN0], n) : dl);
        // Ends: the length no longer grows (the curve would never end), or it reached L.
        const __m128 ended = _mm_or_ps(_mm_cmpngt_ps(l, v[L_]), _mm_cmpnlt_ps(l, v[LMAX]));
        v[L_] = l;
        const unsigned endedLanes = static_cast<unsigned>(_mm_movemask_ps(ended));
        if (endedLanes != 0)
            refill(endedLanes, &dead);
    }

    // The row has no more pixels: the lanes still holding a curve finish one at a time.
    store();
    for (int k = 0; k < 4; ++k) {
        if (dead & (1u << k))
            continue;
        Curve c;
        c.acc = acc[k];
        c.pos = _mm_set_ps(0.0f, lanes[Y][k], lanes[X][k], 0.0f);
        c.prev = _mm_set_ps(0.0f, lanes[PY][k], lanes[PX][k], 0.0f);
        c.l = lanes[L_][k];
        c.L = lanes[LMAX][k];
        c.twoSigma2 = 0.0f;
        c.dlN0 = lanes[DLN0][k];
        c.sumw = lanes[SUMW][k];
        c.x0 = x0[k];
        const __m128 max = _mm_set_ps(0.0f, b.ymax, b.xmax, 0.0f);
        uint32_t n = 0;
        while (Step<INTERP_NEAREST, true, kAlt>(b, max, c, steps)) {
            if (++n % kAbortCheckSteps == 0 && team.Aborted()) {
                rowSteps += steps;
                return false;
            }
        }
        acc[k] = c.acc;
        finish(k, c.sumw);
    }
    rowSteps += steps;
    return true;
}


template <int kInterpolation>
VectorRowFunction SelectVectorRow(bool fast, bool alt)
{
    if (fast)
        return alt ? VectorRow<kInterpolation, true, true> : VectorRow<kInterpolation, true, false>;
    return alt ? VectorRow<kInterpolation, false, true> : VectorRow<kInterpolation, false, false>;
}

} // namespace

VectorRowFunction SelectVectorRow(const CurveSettings& curve)
{
    switch (curve.interpolation) {
    case INTERP_NEAREST:
        if (curve.fast_approx)
            return curve.alt_amplitude ? NearestFastRow<true> : NearestFastRow<false>;
        return SelectVectorRow<INTERP_NEAREST>(curve.fast_approx, curve.alt_amplitude);
    case INTERP_LINEAR:
        return SelectVectorRow<INTERP_LINEAR>(curve.fast_approx, curve.alt_amplitude);
    default:
        return SelectVectorRow<INTERP_RUNGE_KUTTA>(curve.fast_approx, curve.alt_amplitude);
    }
}

} // namespace calmora::streamline
