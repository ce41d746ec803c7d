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

inline __m128 Bilinear4(__m128 p00, __m128 p10, __m128 p01, __m128 p11, __m128 fx, __m128 fy)
{
    __m128 t = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(p00, p11), p01), p10);
    t = _mm_add_ps(_mm_mul_ps(t, fy), _mm_sub_ps(p10, p00));
    t = _mm_add_ps(_mm_mul_ps(t, fx), p00);
    return _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(p01, p00), fy));
}

// A curve's state. Position and previous step sit in lanes 1 and 2 of a vector, where W keeps
// (wx, wy) in its (n, wx, wy, 0) pixels, so that moving along a step is one vector addition.
struct Curve {
    __m128 acc;
    __m128 pos;  // (0, x, y, 0)
    __m128 prev; // (0, px, py, 0)
    float l, L, twoSigma2, dlN0, sumw;
    int x0;
};

// All bits of lane k set.
inline __m128 LaneMask(int k)
{
    alignas(16) static constexpr int32_t kMasks[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
    return _mm_load_ps(reinterpret_cast<const float*>(kMasks[k]));
}

inline __m128 Lanes12Mask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, 0)); }
inline __m128 Lanes12Sign() { return _mm_set_ps(0.0f, -0.0f, -0.0f, 0.0f); }

// Lane 1 · lane 1 + lane 2 · lane 2 of a and b, in that order, in lane 0.
inline __m128 Dot12(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    return _mm_add_ss(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)), _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
}

// w with lanes 1 and 2 negated when their dot product with those of `against` is below 0.
inline __m128 FlipAgainst(__m128 w, __m128 against)
{
    const __m128 negative = _mm_cmplt_ss(Dot12(w, against), _mm_setzero_ps());
    return _mm_xor_ps(w, _mm_and_ps(_mm_shuffle_ps(negative, negative, 0), Lanes12Sign()));
}

inline float Lane1(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))); }
inline float Lane2(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))); }
inline int Lane1(__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1))); }
inline int Lane2(__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2))); }

// Positions limited to 0 … max lane by lane, NaN as 0 (as CImgF::Linear does).
inline __m128 Clamp4(__m128 v, __m128 max) { return _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), _mm_min_ps(v, max)); }

// The Runge-Kutta midpoint lookup of W at mid (lanes 1, 2): corners within one pixel of p = (i, j)
// come from the aligned neighbourhood (flipped against the centre vector), the others as stored.
// `aligned` holds p's own four corners as the first lookup took them (p, right, lower,
// lower-right, each the pixel itself where p's fraction was 0): a midpoint in the same cell with
// the same zero fractions reads just those, so they are not loaded and aligned again.
inline __m128 MidpointLookup(const Block4& b, int i, int j, __m128 centre, __m128 mid, __m128 max,
                             const __m128 (&aligned)[4], bool pRight, bool pLower)
{
    mid = Clamp4(mid, max);
    const __m128i whole = _mm_cvttps_epi32(mid);
    const __m128 frac = _mm_sub_ps(mid, _mm_cvtepi32_ps(whole));
    const int ix = Lane1(whole), iy = Lane2(whole);
    const float fx = Lane1(frac), fy = Lane2(frac);
    if (ix == i && iy == j && (fx > 0.0f) == pRight && (fy > 0.0f) == pLower)
        return Bilinear4(aligned[0], aligned[1], aligned[2], aligned[3], _mm_set1_ps(fx), _mm_set1_ps(fy));
    const int right = fx > 0.0f ? ix + 1 : ix;
    const int lower = fy > 0.0f ? iy + 1 : iy;
    auto corner = [&](int qx, int qy) {
        const __m128 q = _mm_load_ps(b.W + qy * b.wStride + 4 * qx);
        const bool inside = std::abs(qx - i) <= 1 && std::abs(qy - j) <= 1;
        return inside ? FlipAgainst(q, centre) : q;
    };
    return Bilinear4(corner(ix, iy), corner(right, iy), corner(ix, lower), corner(right, lower), _mm_set1_ps(fx),
                     _mm_set1_ps(fy));
}

// One step of a curve; false when the curve ends.
template <int kInterpolation, bool kFast, bool kAlt>
[[gnu::always_inline]] inline bool Step(const Block4& b, __m128 max, Curve& c, uint64_t& steps)
{
    // Written so that a NaN position ends the curve; lanes 0 and 3 hold 0.
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(c.pos, _mm_setzero_ps()), _mm_cmple_ps(c.pos, max));
    if (_mm_movemask_ps(inside) != 0xF)
        return false;
    __m128 w, sample;
    float n;
    if constexpr (kInterpolation == INTERP_NEAREST) {
        const __m128i p = _mm_cvtps_epi32(c.pos); // the default rounding: half to even
        const ptrdiff_t ix = Lane1(p), iy = Lane2(p);
        const float* pw = b.W + iy * b.wStride + 4 * ix;
        w = _mm_load_ps(pw);
        n = pw[0];
        sample = _mm_load_ps(b.I + iy * b.iStride + 4 * ix);
    } else {
        const __m128i whole = _mm_cvttps_epi32(c.pos); // positions are ≥ 0: the floor
        const __m128 frac = _mm_sub_ps(c.pos, _mm_cvtepi32_ps(whole));
        const int ix = Lane1(whole), iy = Lane2(whole);
        const float fx = Lane1(frac), fy = Lane2(frac);
        const __m128 vfx = _mm_set1_ps(fx), vfy = _mm_set1_ps(fy);
        const int right = fx > 0.0f ? 4 : 0;
        const ptrdiff_t wLower = fy > 0.0f ? b.wStride : 0, iLower = fy > 0.0f ? b.iStride : 0;
        const float* w00 = b.W + iy * b.wStride + 4 * ix;
        const __m128 centre = _mm_load_ps(w00);
        const __m128 aligned[4] = {centre, FlipAgainst(_mm_load_ps(w00 + right), centre),
                                   FlipAgainst(_mm_load_ps(w00 + wLower), centre),
                                   FlipAgainst(_mm_load_ps(w00 + wLower + right), centre)};
        w = Bilinear4(aligned[0], aligned[1], aligned[2], aligned[3], vfx, vfy);
        if constexpr (kInterpolation == INTERP_RUNGE_KUTTA) {
            const __m128 half = _mm_mul_ps(_mm_and_ps(w, Lanes12Mask()), _mm_set1_ps(0.5f)); // a / 2, exactly
            w = MidpointLookup(b, ix, iy, centre, _mm_add_ps(c.pos, half), max, aligned, right != 0, wLower != 0);
        }
        n = w00[0];
        const float* i00 = b.I + iy * b.iStride + 4 * ix;
        sample = Bilinear4(_mm_load_ps(i00), _mm_load_ps(i00 + right), _mm_load_ps(i00 + iLower),
                           _mm_load_ps(i00 + iLower + right), vfx, vfy);
    }
    // Never turn back: negate the step when it points against the previous one (no branch: the
    // sign is data-dependent and would mispredict).
    const __m128 step = _mm_and_ps(FlipAgainst(w, c.prev), Lanes12Mask());
    if constexpr (kFast) {
        c.acc = _mm_add_ps(c.acc, sample); // 1 × sample is the sample itself
        c.sumw += 1.0f;
    } else {
        const float weight = GaussWeight(c.l, c.twoSigma2);
        c.acc = _mm_add_ps(c.acc, _mm_mul_ps(_mm_set1_ps(weight), sample));
        c.sumw += weight;
    }
    ++steps;
    c.prev = step;
    c.pos = _mm_add_ps(c.pos, step);
    const float next = c.l + (kAlt ? c.dlN0 / n : b.curve.dl);
    if (!(next > c.l))
        return false; // the length no longer grows: the curve would never end
    c.l = next;
    return c.l < c.L;
}

template <int kInterpolation, bool kFast, bool kAlt>
bool VectorRow(Team& team, const Block4& block, const CImg* pMask, int y0, uint64_t& rowSteps)
{
    const Block4 b = block; // local: stores into S cannot alias it
    // A local count stays in a register; a shared one in memory would chain the curves together.
    uint64_t steps = 0;
    const __m128 max = _mm_set_ps(0.0f, b.ymax, b.xmax, 0.0f);
    const float* wRow = b.W + y0 * b.wStride;
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    const uint8_t* maskRow = pMask ? pMask->Row(y0) : nullptr;
    const float y0f = static_cast<float>(y0);
    int next = 0;

    // Starts the next selected pixel's curve; a pixel whose curve is empty adds itself at once.
    // clang-format off
    auto start = [&](Curve& c) __attribute__((always_inline)) {
        // clang-format on
        while (next < b.Nx) {
            const int x0 = next++;
            if (maskRow && maskRow[x0] == 0)
                continue;
            const float n0 = wRow[4 * x0];
            const float fsigma = n0 * b.curve.s;
            const float L = fsigma * b.curve.gauss_prec;
            if (!(0.0f < L)) {
                float* s = sRow + 4 * x0;
                _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), _mm_load_ps(iRow + 4 * x0)));
                continue;
            }
            c.acc = _mm_setzero_ps();
            c.pos = _mm_set_ps(0.0f, y0f, static_cast<float>(x0), 0.0f);
            c.prev = _mm_setzero_ps();
            c.l = c.sumw = 0.0f;
            c.L = L;
            c.twoSigma2 = 2.0f * (fsigma * fsigma);
            c.dlN0 = b.curve.dl * n0;
            c.x0 = x0;
            return true;
        }
        return false;
    };
    // clang-format off
    auto finish = [&](const Curve& c) __attribute__((always_inline)) {
        // clang-format on
        float* s = sRow + 4 * c.x0;
        const __m128 add = c.sumw > 0.0f ? _mm_div_ps(c.acc, _mm_set1_ps(c.sumw)) : _mm_load_ps(iRow + 4 * c.x0);
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), add));
    };

    // Four curves at once: the four steps of a round are independent, so the processor overlaps
    // them; ends are handled after the round, so an unpredictable curve end costs one branch per
    // round rather than one per curve.
    Curve c[4] = {};
    unsigned live = 0;
    for (unsigned k = 0; k < 4; ++k)
        live |= start(c[k]) ? 1u << k : 0u;
    uint32_t rounds = 0;
    while (live != 0) {
        unsigned ended = 0;
#pragma GCC unroll 4
        for (unsigned k = 0; k < 4; ++k) {
            if (live & (1u << k))
                ended |= Step<kInterpolation, kFast, kAlt>(b, max, c[k], steps) ? 0u : 1u << k;
        }
        while (ended != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(ended));
            ended &= ended - 1;
            finish(c[k]);
            if (!start(c[k]))
                live &= ~(1u << k);
        }
        if (++rounds % kAbortCheckSteps == 0 && team.Aborted()) {
            rowSteps += steps;
            return false;
        }
    }
    rowSteps += steps;
    return true;
}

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
            const __m128i even = _mm_mul_epu32(iy, stride);                    // lanes 0, 2
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(iy, 32), stride); // lanes 1, 3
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
        const __m128 flip = _mm_and_ps(_mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(dx, v[PX]), _mm_mul_ps(dy, v[PY])), zero),
                                       sign);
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
