// The vector integrations on 256-bit vectors: eight curves in the eight lanes, for every
// interpolation; nearest keeps two such groups in flight. Every curve performs the baseline's
// operations in its order (no fused multiply-add, the same comparisons and the same divisions), so
// the sums are the same bits.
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

// Groups of eight curves in flight in the nearest rows. On a Zen 3 server core (calmora_bench
// --integration, 1500 × 1000) two groups ran the default mode at 2.1 to 2.3 × the baseline where
// one gave 1.4 to 1.7 ×; three gained nothing more.
constexpr int kNearestGroups = 2;

// All bits of lane k of eight set.
inline __m256 LaneMask8(int k)
{
    alignas(32) static constexpr int32_t kBits[16] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm256_loadu_ps(reinterpret_cast<const float*>(kBits + 7 - k));
}

// The curves of a row, in the order of their pixels: the selected pixels whose curve has a length,
// with what a lane needs to start one and each curve's sums. Each array has room for 8 more
// curves after the last, whose starts are zeros: a lane that takes one of them parks there.
struct Starts {
    float *x, *L, *dlN0, *twoSigma2; // x: the pixel's column
    float* acc;                      // 4 floats a curve, the weighted sum of its samples
    float* sumw;                     // its sum of weights
    int count;
};

// Where the curve of pixel x of the row starts: false where the pixel is not selected, or is
// selected with an empty curve and then adds itself to S at once; otherwise its speed n0, the
// curve's σ and its length L. The same single-precision operations as the baseline's start.
inline bool CurveStart(const Block4& b, const uint8_t* maskRow, const float* wRow, const float* iRow, float* sRow,
                       int x, float& n0, float& fsigma, float& L)
{
    if (maskRow && maskRow[x] == 0)
        return false;
    n0 = wRow[4 * x];
    fsigma = n0 * b.curve.s;
    L = fsigma * b.curve.gauss_prec;
    if (!(0.0f < L)) {
        float* s = sRow + 4 * x;
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), _mm_load_ps(iRow + 4 * x)));
        return false;
    }
    return true;
}

// The starts of row y0, in the scratch, the sums cleared; a selected pixel whose curve is empty
// adds itself to S at once. The same single-precision operations as a lane's start in the
// baseline.
inline Starts MakeStarts(const Block4& b, const CImg* pMask, int y0)
{
    const ptrdiff_t span = b.Nx + 8;
    Starts st;
    st.x = b.scratch;
    st.L = st.x + span;
    st.dlN0 = st.L + span;
    st.twoSigma2 = st.dlN0 + span;
    st.sumw = st.twoSigma2 + span;
    st.acc = st.sumw + span;
    const float* wRow = b.W + y0 * b.wStride;
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    const uint8_t* maskRow = pMask ? pMask->Row(y0) : nullptr;
    int count = 0;
    auto plain = [&](int x) {
        float n0, fsigma, L;
        if (!CurveStart(b, maskRow, wRow, iRow, sRow, x, n0, fsigma, L))
            return;
        st.x[count] = static_cast<float>(x);
        st.L[count] = L;
        st.dlN0[count] = b.curve.dl * n0;
        st.twoSigma2[count] = 2.0f * (fsigma * fsigma);
        ++count;
    };
    // Eight pixels at a time where all of them are selected and have a curve (the usual case);
    // the others one by one.
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), speeds = _mm256_slli_epi32(iota, 2);
    const __m256 s = _mm256_set1_ps(b.curve.s), gaussPrec = _mm256_set1_ps(b.curve.gauss_prec);
    const __m256 dl = _mm256_set1_ps(b.curve.dl), two = _mm256_set1_ps(2.0f);
    int x = 0;
    for (; x + 8 <= b.Nx; x += 8) {
        const __m256 n0 = _mm256_i32gather_ps(wRow + 4 * x, speeds, 4);
        const __m256 fsigma = _mm256_mul_ps(n0, s);
        const __m256 L = _mm256_mul_ps(fsigma, gaussPrec);
        bool all = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_setzero_ps(), L, _CMP_LT_OQ)) == 0xFF;
        if (maskRow) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(maskRow + x));
            all = all && (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFF) == 0;
        }
        if (!all) {
            for (int k = x; k < x + 8; ++k)
                plain(k);
            continue;
        }
        _mm256_storeu_ps(st.x + count, _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), iota)));
        _mm256_storeu_ps(st.L + count, L);
        _mm256_storeu_ps(st.dlN0 + count, _mm256_mul_ps(dl, n0));
        _mm256_storeu_ps(st.twoSigma2 + count, _mm256_mul_ps(two, _mm256_mul_ps(fsigma, fsigma)));
        count += 8;
    }
    for (; x < b.Nx; ++x)
        plain(x);
    for (int k = count; k < count + 8; ++k) {
        st.x[k] = st.L[k] = st.dlN0[k] = st.twoSigma2[k] = 0.0f;
    }
    std::fill(st.sumw, st.sumw + count + 8, 0.0f);
    std::fill(st.acc, st.acc + 4 * (count + 8), 0.0f);
    st.count = count;
    return st;
}

// Adds each curve's average to S: the baseline's end of a curve, for the whole row at once.
inline void FinishStarts(const Block4& b, const Starts& st, int y0)
{
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    for (int c = 0; c < st.count; ++c) {
        const int x0 = static_cast<int>(st.x[c]);
        float* s = sRow + 4 * x0;
        const float sumw = st.sumw[c];
        const __m128 add = sumw > 0.0f ? _mm_div_ps(_mm_loadu_ps(st.acc + 4 * c), _mm_set1_ps(sumw))
                                       : _mm_load_ps(iRow + 4 * x0);
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), add));
    }
}

// For each of the 256 sets of lanes, lane k's rank among the set's lanes (the lanes below it in
// the set): the lanes of a refill take the next starts in order.
struct LaneRanks {
    alignas(8) uint8_t rank[256][8];
    constexpr LaneRanks() : rank{}
    {
        for (int set = 0; set < 256; ++set)
            for (int k = 0, below = 0; k < 8; ++k) {
                rank[set][k] = static_cast<uint8_t>(below);
                below += (set >> k) & 1;
            }
    }
};
constexpr LaneRanks kLaneRanks;

// Eight curves in the eight lanes of vectors.
struct Lanes8 {
    __m256 x, y, px, py, l, lmax, dlN0, twoSigma2;
    __m256 live;                 // all bits set in the lanes that hold a curve
    __m256i curve;               // each lane's curve, an index into the starts
    unsigned liveBits;           // `live`, one bit a lane
    alignas(32) int32_t sums[8]; // where each lane's curve keeps its sums: 4 × its curve
};

// Nearest interpolation (the default mode with fast_approx) with eight curves in the eight lanes,
// in kGroups groups whose rounds interleave, so that one group's chain of dependent loads hides
// behind the others'. The curves of a row are laid out before it (MakeStarts) and each keeps its
// sums in its own slot, so the lanes whose curves ended take the next starts all at once, by a
// permutation and without a branch, and the averages go into S after the row (FinishStarts).
// Once the row has no more curves, a lane parks with a zero step and sums into a slot that is
// never read, while the others run to their ends.
template <bool kFast, bool kAlt, int kGroups>
bool NearestRow8(Team& team, const Block4& block, const CImg* pMask, int y0, uint64_t& rowSteps)
{
    const Block4 b = block;
    const Starts st = MakeStarts(b, pMask, y0);
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    const __m256 xmax = _mm256_set1_ps(b.xmax), ymax = _mm256_set1_ps(b.ymax);
    const __m256i wStride = _mm256_set1_epi32(static_cast<int>(b.wStride));
    const __m256i iStride = _mm256_set1_epi32(static_cast<int>(b.iStride));
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256 dl = _mm256_set1_ps(b.curve.dl), y0v = _mm256_set1_ps(static_cast<float>(y0));
    const __m256i count = _mm256_set1_epi32(st.count);
    uint64_t steps = 0;
    int next = 0;

    // The lanes `ended` take the next starts; those beyond the last curve park.
    auto refill = [&](Lanes8& g, unsigned ended) {
        const __m256i rank = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLaneRanks.rank[ended])));
        const __m256 lanes = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(ended)), laneBits), laneBits));
        const __m256i curve = _mm256_add_epi32(_mm256_set1_epi32(next), rank);
        auto take = [&](const float* a) { return _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + next), rank); };
        g.x = _mm256_blendv_ps(g.x, take(st.x), lanes);
        g.y = _mm256_blendv_ps(g.y, y0v, lanes);
        g.px = _mm256_andnot_ps(lanes, g.px);
        g.py = _mm256_andnot_ps(lanes, g.py);
        g.l = _mm256_andnot_ps(lanes, g.l);
        g.lmax = _mm256_blendv_ps(g.lmax, take(st.L), lanes);
        if (kAlt)
            g.dlN0 = _mm256_blendv_ps(g.dlN0, take(st.dlN0), lanes);
        if (!kFast)
            g.twoSigma2 = _mm256_blendv_ps(g.twoSigma2, take(st.twoSigma2), lanes);
        g.live = _mm256_blendv_ps(g.live, _mm256_castsi256_ps(_mm256_cmpgt_epi32(count, curve)), lanes);
        g.liveBits = static_cast<unsigned>(_mm256_movemask_ps(g.live));
        g.curve = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(g.curve), _mm256_castsi256_ps(curve), lanes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(g.sums), _mm256_slli_epi32(g.curve, 2));
        next = std::min(next + __builtin_popcount(ended), st.count);
    };
    // One step of every live curve of the group, then the ended lanes refilled.
    auto round = [&](Lanes8& g) {
        // Nearest pixels (the default rounding: half to even) and their offsets.
        const __m256i ix = _mm256_cvtps_epi32(g.x), iy = _mm256_cvtps_epi32(g.y);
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
            _mm256_cmp_ps(_mm256_add_ps(_mm256_mul_ps(dx, g.px), _mm256_mul_ps(dy, g.py)), zero, _CMP_LT_OQ), sign);
        dx = _mm256_and_ps(_mm256_xor_ps(dx, flip), g.live);
        dy = _mm256_and_ps(_mm256_xor_ps(dy, flip), g.live);
        if constexpr (kFast) {
            for (int k = 0; k < 8; ++k) {
                float* acc = st.acc + g.sums[k];
                _mm_storeu_ps(acc, _mm_add_ps(_mm_loadu_ps(acc), _mm_load_ps(b.I + io[k]))); // 1 × sample
                st.sumw[g.sums[k] >> 2] += 1.0f;
            }
        } else {
            // The weights by the double-precision library function, one lane at a time.
            alignas(32) float ls[8], ts2[8];
            _mm256_store_ps(ls, g.l);
            _mm256_store_ps(ts2, g.twoSigma2);
            for (int k = 0; k < 8; ++k) {
                const float weight = (g.liveBits >> k) & 1u ? GaussWeight(ls[k], ts2[k]) : 0.0f;
                float* acc = st.acc + g.sums[k];
                _mm_storeu_ps(acc,
                              _mm_add_ps(_mm_loadu_ps(acc), _mm_mul_ps(_mm_set1_ps(weight), _mm_load_ps(b.I + io[k]))));
                st.sumw[g.sums[k] >> 2] += weight;
            }
        }
        steps += static_cast<unsigned>(__builtin_popcount(g.liveBits));
        g.px = dx;
        g.py = dy;
        g.x = _mm256_add_ps(g.x, dx);
        g.y = _mm256_add_ps(g.y, dy);
        const __m256 l = _mm256_add_ps(g.l, kAlt ? _mm256_div_ps(g.dlN0, n) : dl);
        // Ends: the length no longer grows (the curve would never end), it reached L, or the curve
        // left the block (which ends it before its next step; NaN compares false: it ends too).
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(g.x, zero, _CMP_GE_OQ), _mm256_cmp_ps(g.x, xmax, _CMP_LE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(g.y, zero, _CMP_GE_OQ), _mm256_cmp_ps(g.y, ymax, _CMP_LE_OQ)));
        const __m256 going = _mm256_andnot_ps(
            _mm256_or_ps(_mm256_cmp_ps(l, g.l, _CMP_NGT_UQ), _mm256_cmp_ps(l, g.lmax, _CMP_NLT_UQ)), inside);
        g.l = l;
        refill(g, (static_cast<unsigned>(_mm256_movemask_ps(going)) ^ 0xFFu) & g.liveBits);
    };

    Lanes8 g[kGroups];
    for (Lanes8& group : g) {
        group.x = group.px = group.py = group.l = group.lmax = group.dlN0 = group.twoSigma2 = zero;
        group.y = y0v;
        group.live = zero;
        group.curve = _mm256_setzero_si256();
        refill(group, 0xFFu);
    }
    uint32_t rounds = 0;
    for (;;) {
        unsigned live = 0;
        for (const Lanes8& group : g)
            live |= group.liveBits;
        if (live == 0)
            break;
        if (++rounds % kAbortCheckSteps == 0 && team.Aborted()) {
            rowSteps += steps;
            return false;
        }
#pragma GCC unroll 2
        for (Lanes8& group : g)
            round(group);
    }
    FinishStarts(b, st, y0);
    rowSteps += steps;
    return true;
}

// (n, wx, wy) of the W pixels at the eight offsets, lane k from offset k.
struct Steps8 {
    __m256 n, wx, wy;
};
inline Steps8 GatherW(const float* W, const int32_t (&offset)[8])
{
    auto pair = [&](int k) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(W + offset[k])), _mm_load_ps(W + offset[k + 4]),
                                    1);
    };
    const __m256 w04 = pair(0), w15 = pair(1), w26 = pair(2), w37 = pair(3);
    const __m256 t0 = _mm256_unpacklo_ps(w04, w15), t1 = _mm256_unpacklo_ps(w26, w37); // n n wx wx
    const __m256 t2 = _mm256_unpackhi_ps(w04, w15), t3 = _mm256_unpackhi_ps(w26, w37); // wy wy 0 0
    return {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)),
            _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0))};
}

// Bilinear4's operations, lane by lane.
inline __m256 Bilinear8(__m256 p00, __m256 p10, __m256 p01, __m256 p11, __m256 fx, __m256 fy)
{
    __m256 t = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(p00, p11), p01), p10);
    t = _mm256_add_ps(_mm256_mul_ps(t, fy), _mm256_sub_ps(p10, p00));
    t = _mm256_add_ps(_mm256_mul_ps(t, fx), p00);
    return _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(p01, p00), fy));
}

// The sign bits that negate (wx, wy) where their dot product with (ax, ay) is below 0.
inline __m256 FlipSign(__m256 wx, __m256 wy, __m256 ax, __m256 ay)
{
    const __m256 dot = _mm256_add_ps(_mm256_mul_ps(wx, ax), _mm256_mul_ps(wy, ay));
    return _mm256_and_ps(_mm256_cmp_ps(dot, _mm256_setzero_ps(), _CMP_LT_OQ), _mm256_set1_ps(-0.0f));
}

// Linear interpolation (and Runge-Kutta's midpoint on top of it) with eight curves in the eight
// lanes: the step field's four corners are gathered lane by lane and aligned with the centre
// pixel's step, the image's four corners are interpolated curve by curve as four-channel vectors.
// Lanes are refilled and parked as in NearestRow8.
template <bool kRungeKutta, bool kFast, bool kAlt>
bool LinearRow8(Team& team, const Block4& block, const CImg* pMask, int y0, uint64_t& rowSteps)
{
    const Block4 b = block;
    const float* wRow = b.W + y0 * b.wStride;
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    const uint8_t* maskRow = pMask ? pMask->Row(y0) : nullptr;
    const float y0f = static_cast<float>(y0);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 xmax = _mm256_set1_ps(b.xmax), ymax = _mm256_set1_ps(b.ymax);
    const __m256i wStride = _mm256_set1_epi32(static_cast<int>(b.wStride));
    const __m256i iStride = _mm256_set1_epi32(static_cast<int>(b.iStride));
    const __m256i four = _mm256_set1_epi32(4);
    const __m256 dl = _mm256_set1_ps(b.curve.dl);
    uint64_t steps = 0;
    int next = 0;

    enum { X, Y, PX, PY, L_, LMAX, DLN0, SUMW, TS2, kFields };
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
    auto start = [&](int k) {
        const __m256 lane = LaneMask8(k);
        auto set = [&](int f, float value) { v[f] = _mm256_blendv_ps(v[f], _mm256_set1_ps(value), lane); };
        while (next < b.Nx) {
            const int x = next++;
            float n0, fsigma, L;
            if (!CurveStart(b, maskRow, wRow, iRow, sRow, x, n0, fsigma, L))
                continue;
            set(X, static_cast<float>(x));
            set(Y, y0f);
            for (int f : {PX, PY, L_, SUMW})
                v[f] = _mm256_andnot_ps(lane, v[f]);
            set(LMAX, L);
            set(DLN0, b.curve.dl * n0);
            if (!kFast)
                set(TS2, 2.0f * (fsigma * fsigma));
            acc[k] = _mm_setzero_ps();
            x0[k] = x;
            return;
        }
        // A lane without a curve parks on the row itself: its lookups go unused, but stay among
        // the rows the row's curves read (a band's field may hold no others).
        for (int f : {X, PX, PY})
            v[f] = _mm256_andnot_ps(lane, v[f]);
        set(Y, y0f);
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
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(v[X], zero, _CMP_GE_OQ), _mm256_cmp_ps(v[X], xmax, _CMP_LE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(v[Y], zero, _CMP_GE_OQ), _mm256_cmp_ps(v[Y], ymax, _CMP_LE_OQ)));
        const unsigned outside = (static_cast<unsigned>(_mm256_movemask_ps(inside)) ^ 0xFFu) & ~dead;
        if (outside != 0) {
            refill(outside);
            continue;
        }
        // Positions are ≥ 0: truncation is the floor.
        const __m256i ix = _mm256_cvttps_epi32(v[X]), iy = _mm256_cvttps_epi32(v[Y]);
        const __m256 fx = _mm256_sub_ps(v[X], _mm256_cvtepi32_ps(ix)), fy = _mm256_sub_ps(v[Y], _mm256_cvtepi32_ps(iy));
        const __m256i right = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fx, zero, _CMP_GT_OQ)), four);
        const __m256i lower = _mm256_castps_si256(_mm256_cmp_ps(fy, zero, _CMP_GT_OQ));
        const __m256i column = _mm256_slli_epi32(ix, 2);
        alignas(32) int32_t w00[8], w10[8], w01[8], w11[8], i00[8], i10[8], i01[8], i11[8];
        auto corners = [&](__m256i stride, int32_t(&c00)[8], int32_t(&c10)[8], int32_t(&c01)[8], int32_t(&c11)[8]) {
            const __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(iy, stride), column);
            const __m256i down = _mm256_add_epi32(base, _mm256_and_si256(lower, stride));
            _mm256_store_si256(reinterpret_cast<__m256i*>(c00), base);
            _mm256_store_si256(reinterpret_cast<__m256i*>(c10), _mm256_add_epi32(base, right));
            _mm256_store_si256(reinterpret_cast<__m256i*>(c01), down);
            _mm256_store_si256(reinterpret_cast<__m256i*>(c11), _mm256_add_epi32(down, right));
        };
        corners(wStride, w00, w10, w01, w11);
        corners(iStride, i00, i10, i01, i11);
        // The corners aligned with the centre's step, then interpolated.
        const Steps8 c = GatherW(b.W, w00), q10 = GatherW(b.W, w10), q01 = GatherW(b.W, w01), q11 = GatherW(b.W, w11);
        const __m256 s10 = FlipSign(q10.wx, q10.wy, c.wx, c.wy), s01 = FlipSign(q01.wx, q01.wy, c.wx, c.wy),
                     s11 = FlipSign(q11.wx, q11.wy, c.wx, c.wy);
        __m256 dx = Bilinear8(c.wx, _mm256_xor_ps(q10.wx, s10), _mm256_xor_ps(q01.wx, s01), _mm256_xor_ps(q11.wx, s11),
                              fx, fy);
        __m256 dy = Bilinear8(c.wy, _mm256_xor_ps(q10.wy, s10), _mm256_xor_ps(q01.wy, s01), _mm256_xor_ps(q11.wy, s11),
                              fx, fy);
        if constexpr (kRungeKutta) {
            // The step field again at the midpoint p + step / 2 (limited to the block, NaN as 0):
            // corners within one pixel of p aligned with the centre's step, the others as stored.
            // (Where the midpoint shares p's cell and zero fractions, these are p's own aligned
            // corners: the centre aligned with itself is unchanged.)
            const __m256 half = _mm256_set1_ps(0.5f);
            __m256 mx = _mm256_add_ps(v[X], _mm256_mul_ps(dx, half)), my = _mm256_add_ps(v[Y], _mm256_mul_ps(dy, half));
            mx = _mm256_and_ps(_mm256_cmp_ps(mx, zero, _CMP_GT_OQ), _mm256_min_ps(mx, xmax));
            my = _mm256_and_ps(_mm256_cmp_ps(my, zero, _CMP_GT_OQ), _mm256_min_ps(my, ymax));
            const __m256i mix = _mm256_cvttps_epi32(mx), miy = _mm256_cvttps_epi32(my);
            const __m256 mfx = _mm256_sub_ps(mx, _mm256_cvtepi32_ps(mix)),
                         mfy = _mm256_sub_ps(my, _mm256_cvtepi32_ps(miy));
            const __m256i mright = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cmp_ps(mfx, zero, _CMP_GT_OQ)), 31);
            const __m256i mlower = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cmp_ps(mfy, zero, _CMP_GT_OQ)), 31);
            const __m256i qx[2] = {mix, _mm256_add_epi32(mix, mright)};
            const __m256i qy[2] = {miy, _mm256_add_epi32(miy, mlower)};
            const __m256i within = _mm256_set1_epi32(1);
            __m256 cx[2][2], cy[2][2];
            for (int r = 0; r < 2; ++r) {
                for (int s = 0; s < 2; ++s) {
                    alignas(32) int32_t offsets[8];
                    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets),
                                       _mm256_add_epi32(_mm256_mullo_epi32(qy[r], wStride),
                                                        _mm256_slli_epi32(qx[s], 2)));
                    const Steps8 q = GatherW(b.W, offsets);
                    const __m256i near = _mm256_andnot_si256(
                        _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(qx[s], ix)), within),
                                        _mm256_cmpgt_epi32(_mm256_abs_epi32(_mm256_sub_epi32(qy[r], iy)), within)),
                        _mm256_set1_epi32(-1));
                    const __m256 sign = _mm256_and_ps(FlipSign(q.wx, q.wy, c.wx, c.wy), _mm256_castsi256_ps(near));
                    cx[r][s] = _mm256_xor_ps(q.wx, sign);
                    cy[r][s] = _mm256_xor_ps(q.wy, sign);
                }
            }
            dx = Bilinear8(cx[0][0], cx[0][1], cx[1][0], cx[1][1], mfx, mfy);
            dy = Bilinear8(cy[0][0], cy[0][1], cy[1][0], cy[1][1], mfx, mfy);
        }
        // The image's corners, curve by curve.
        alignas(32) float fxs[8], fys[8], weights[8];
        _mm256_store_ps(fxs, fx);
        _mm256_store_ps(fys, fy);
        __m256 weight = one;
        if constexpr (!kFast) {
            alignas(32) float ls[8], ts2[8];
            _mm256_store_ps(ls, v[L_]);
            _mm256_store_ps(ts2, v[TS2]);
            for (int k = 0; k < 8; ++k)
                weights[k] = (dead >> k) & 1u ? 0.0f : GaussWeight(ls[k], ts2[k]);
            weight = _mm256_load_ps(weights);
        }
        for (int k = 0; k < 8; ++k) {
            const float* p = b.I;
            const __m128 vfx = _mm_set1_ps(fxs[k]), vfy = _mm_set1_ps(fys[k]);
            __m128 t = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_load_ps(p + i00[k]), _mm_load_ps(p + i11[k])),
                                             _mm_load_ps(p + i01[k])),
                                  _mm_load_ps(p + i10[k]));
            t = _mm_add_ps(_mm_mul_ps(t, vfy), _mm_sub_ps(_mm_load_ps(p + i10[k]), _mm_load_ps(p + i00[k])));
            t = _mm_add_ps(_mm_mul_ps(t, vfx), _mm_load_ps(p + i00[k]));
            const __m128 sample = _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(p + i01[k]), _mm_load_ps(p + i00[k])),
                                                           vfy));
            if constexpr (kFast)
                acc[k] = _mm_add_ps(acc[k], sample); // 1 × sample is the sample itself
            else
                acc[k] = _mm_add_ps(acc[k], _mm_mul_ps(_mm_set1_ps(weights[k]), sample));
        }
        v[SUMW] = _mm256_add_ps(v[SUMW], weight);
        // Never turn back. A parked lane does not move.
        const __m256 flip = FlipSign(dx, dy, v[PX], v[PY]);
        dx = _mm256_and_ps(_mm256_xor_ps(dx, flip), live);
        dy = _mm256_and_ps(_mm256_xor_ps(dy, flip), live);
        steps += static_cast<unsigned>(8 - __builtin_popcount(dead));
        v[PX] = dx;
        v[PY] = dy;
        v[X] = _mm256_add_ps(v[X], dx);
        v[Y] = _mm256_add_ps(v[Y], dy);
        const __m256 l = _mm256_add_ps(v[L_], kAlt ? _mm256_div_ps(v[DLN0], c.n) : dl);
        const __m256 ended = _mm256_or_ps(_mm256_cmp_ps(l, v[L_], _CMP_NGT_UQ), _mm256_cmp_ps(l, v[LMAX], _CMP_NLT_UQ));
        v[L_] = l;
        const unsigned endedLanes = static_cast<unsigned>(_mm256_movemask_ps(ended)) & ~dead;
        if (endedLanes != 0)
            refill(endedLanes);
    }
    rowSteps += steps;
    return true;
}

} // namespace

} // namespace calmora::streamline

#pragma GCC pop_options

namespace calmora::streamline {

size_t Avx2ScratchFloats(int Nx) { return 9 * (static_cast<size_t>(Nx) + 8); }

VectorRowFunction SelectVectorRowAvx2(const CurveSettings& curve)
{
    switch (curve.interpolation) {
    case INTERP_NEAREST:
        if (curve.fast_approx)
            return curve.alt_amplitude ? NearestRow8<true, true, kNearestGroups>
                                       : NearestRow8<true, false, kNearestGroups>;
        return curve.alt_amplitude ? NearestRow8<false, true, kNearestGroups>
                                   : NearestRow8<false, false, kNearestGroups>;
    case INTERP_LINEAR:
        if (curve.fast_approx)
            return curve.alt_amplitude ? LinearRow8<false, true, true> : LinearRow8<false, true, false>;
        return curve.alt_amplitude ? LinearRow8<false, false, true> : LinearRow8<false, false, false>;
    default:
        if (curve.fast_approx)
            return curve.alt_amplitude ? LinearRow8<true, true, true> : LinearRow8<true, true, false>;
        return curve.alt_amplitude ? LinearRow8<true, false, true> : LinearRow8<true, false, false>;
    }
}

} // namespace calmora::streamline
