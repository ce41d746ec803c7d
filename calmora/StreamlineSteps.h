// The steps of the vector integrations, included inside an unnamed namespace by each file that
// builds a path (StreamlineVector.cpp, StreamlineAvx2.cpp): every path gets its own copy with
// internal linkage, compiled for its own instruction set, so no copy built with wider
// instructions can stand in for the baseline's. The including file includes <emmintrin.h>,
// <algorithm>, <cmath>, <cstdlib> and StreamlineRows.h before it.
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
inline __m128 Clamp4(__m128 v, __m128 max)
{
    return _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), _mm_min_ps(v, max));
}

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

template <int kInterpolation, bool kFast, bool kAlt, int kCurves = 4>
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
    auto start = [&](Curve& c) __attribute__((always_inline)) {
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
    auto finish = [&](const Curve& c) __attribute__((always_inline)) {
        float* s = sRow + 4 * c.x0;
        const __m128 add = c.sumw > 0.0f ? _mm_div_ps(c.acc, _mm_set1_ps(c.sumw)) : _mm_load_ps(iRow + 4 * c.x0);
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), add));
    };

    // kCurves curves at once: the steps of a round are independent, so the processor overlaps
    // them; ends are handled after the round, so an unpredictable curve end costs one branch per
    // round rather than one per curve.
    Curve c[kCurves] = {};
    unsigned live = 0;
    for (unsigned k = 0; k < kCurves; ++k)
        live |= start(c[k]) ? 1u << k : 0u;
    uint32_t rounds = 0;
    while (live != 0) {
        unsigned ended = 0;
#pragma GCC unroll 16
        for (unsigned k = 0; k < kCurves; ++k) {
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

