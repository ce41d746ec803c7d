#include "calmora/Streamline.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "common/Diagnostics.h"

namespace calmora {

namespace {

// A curve checks the abort flag every so many steps, so that a cancel is quick even when tiny
// steps make curves of millions of steps.
constexpr uint32_t kAbortCheckSteps = 1u << 14;

inline float GaussWeight(float l, float twoSigma2)
{
    return static_cast<float>(std::exp(static_cast<double>(-(l * l) / twoSigma2)));
}

inline float Bilinear(float p00, float p10, float p01, float p11, float fx, float fy)
{
    return ((p00 + p11 - p01 - p10) * fy + (p10 - p00)) * fx + p00 + (p01 - p00) * fy;
}

inline __m128 Bilinear4(__m128 p00, __m128 p10, __m128 p01, __m128 p11, __m128 fx, __m128 fy)
{
    __m128 t = _mm_sub_ps(_mm_sub_ps(_mm_add_ps(p00, p11), p01), p10);
    t = _mm_add_ps(_mm_mul_ps(t, fy), _mm_sub_ps(p10, p00));
    t = _mm_add_ps(_mm_mul_ps(t, fx), p00);
    return _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(p01, p00), fy));
}

// Position limited to 0 … max, NaN as 0 (as CImgF::Linear does).
inline float Clamp(float v, float max) { return v > 0.0f ? (v < max ? v : max) : 0.0f; }

inline bool Inside(float x, float y, float xmax, float ymax)
{
    // Written so that a NaN position ends the curve.
    return x >= 0.0f && x <= xmax && y >= 0.0f && y <= ymax;
}

inline bool Selected(const CImg* pMask, int x, int y) { return !pMask || pMask->Row(y)[x] != 0; }

// ---------------------------------------------------------------------------------------------
// Reference path: one curve at a time, written as plainly as the algorithm reads.

// Round half to even, without depending on the processor's rounding mode.
int RoundHalfEven(float v)
{
    const float f = std::floor(v);
    const float d = v - f;
    int i = static_cast<int>(f);
    if (d > 0.5f || (d == 0.5f && (i & 1) != 0))
        ++i;
    return i;
}

// The private, aligned copy of the 3 × 3 step vectors around p = (i, j).
class AlignedNeighbourhood {
public:
    AlignedNeighbourhood(const CImgF& W, int i, int j) : m_W(W), m_i(i), m_j(j)
    {
        const int Nx = W.m_iWidth, Ny = W.m_iHeight;
        const float* centre = W.Pixel(i, j);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const float* q = W.Pixel(std::clamp(i + dx, 0, Nx - 1), std::clamp(j + dy, 0, Ny - 1));
                float w1 = q[1], w2 = q[2];
                if ((dx != 0 || dy != 0) && w1 * centre[1] + w2 * centre[2] < 0.0f) {
                    w1 = -w1;
                    w2 = -w2;
                }
                m_Copy[dy + 1][dx + 1][0] = w1;
                m_Copy[dy + 1][dx + 1][1] = w2;
            }
        }
    }

    // Channel c (1 or 2) of pixel q: the aligned copy inside the neighbourhood, the field outside.
    float At(int qx, int qy, int c) const
    {
        if (std::abs(qx - m_i) <= 1 && std::abs(qy - m_j) <= 1)
            return m_Copy[qy - m_j + 1][qx - m_i + 1][c - 1];
        return m_W.At(qx, qy, c);
    }

    // CImgF::Linear of channel c over the neighbourhood-aware lookup.
    float Linear(float x, float y, int c) const
    {
        x = Clamp(x, static_cast<float>(m_W.m_iWidth - 1));
        y = Clamp(y, static_cast<float>(m_W.m_iHeight - 1));
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
        const int right = fx > 0.0f ? ix + 1 : ix;
        const int lower = fy > 0.0f ? iy + 1 : iy;
        return Bilinear(At(ix, iy, c), At(right, iy, c), At(ix, lower, c), At(right, lower, c), fx, fy);
    }

private:
    const CImgF& m_W;
    int m_i, m_j;
    float m_Copy[3][3][2];
};

// One row; false when the run was aborted inside it.
bool ReferenceRow(StageTeam& team, const CImgF& I, const CImgF& W, const CImg* pMask, CImgF& S,
                  const CurveSettings& curve, int y0, std::vector<float>& acc, uint64_t& steps)
{
    const int Nx = I.m_iWidth, K = I.m_iChannels;
    const float xmax = static_cast<float>(Nx - 1), ymax = static_cast<float>(I.m_iHeight - 1);
    const bool nearest = curve.interpolation == INTERP_NEAREST;
    const bool rungeKutta = curve.interpolation == INTERP_RUNGE_KUTTA;
    for (int x0 = 0; x0 < Nx; ++x0) {
        if (!Selected(pMask, x0, y0))
            continue;
        std::fill(acc.begin(), acc.end(), 0.0f);
        float sumw = 0.0f, l = 0.0f, px = 0.0f, py = 0.0f;
        float x = static_cast<float>(x0), y = static_cast<float>(y0);
        const float n0 = W.At(x0, y0, 0);
        const float fsigma = n0 * curve.s;
        const float L = fsigma * curve.gauss_prec;
        const float twoSigma2 = 2.0f * (fsigma * fsigma);
        uint32_t n = 0;
        while (l < L) {
            if (!Inside(x, y, xmax, ymax))
                break;
            int ix, iy;
            float dx, dy;
            if (nearest) {
                ix = RoundHalfEven(x);
                iy = RoundHalfEven(y);
                dx = W.At(ix, iy, 1);
                dy = W.At(ix, iy, 2);
            } else {
                ix = static_cast<int>(std::floor(x));
                iy = static_cast<int>(std::floor(y));
                const AlignedNeighbourhood hood(W, ix, iy);
                dx = hood.Linear(x, y, 1);
                dy = hood.Linear(x, y, 2);
                if (rungeKutta) {
                    const float ax = dx, ay = dy;
                    dx = hood.Linear(x + ax / 2.0f, y + ay / 2.0f, 1);
                    dy = hood.Linear(x + ax / 2.0f, y + ay / 2.0f, 2);
                }
            }
            if (dx * px + dy * py < 0.0f) {
                dx = -dx;
                dy = -dy;
            }
            const float w = curve.fast_approx ? 1.0f : GaussWeight(l, twoSigma2);
            for (int k = 0; k < K; ++k)
                acc[k] += w * (nearest ? I.At(ix, iy, k) : I.Linear(x, y, k));
            sumw += w;
            ++steps;
            px = dx;
            py = dy;
            x += dx;
            y += dy;
            const float advance = curve.alt_amplitude ? curve.dl * n0 / W.At(ix, iy, 0) : curve.dl;
            const float next = l + advance;
            if (!(next > l))
                break; // the length no longer grows: the curve would never end
            l = next;
            if (++n % kAbortCheckSteps == 0 && team.Aborted())
                return false;
        }
        float* s = S.Pixel(x0, y0);
        const float* own = I.Pixel(x0, y0);
        for (int k = 0; k < K; ++k)
            s[k] += sumw > 0.0f ? acc[k] / sumw : own[k];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Vector path: four channels as one 128-bit vector, and several curves followed at once so that
// one curve's memory latency hides behind the others'. Each curve's arithmetic is exactly the
// reference's, step by step.

struct Block4 {
    const float* I;
    const float* W;
    float* S;
    ptrdiff_t iStride, wStride, sStride; // floats
    int Nx;
    float xmax, ymax;
    CurveSettings curve;
};

struct Curve {
    __m128 acc;
    float x, y, px, py, l, L, twoSigma2, dlN0, sumw;
    int x0;
};

// (w1, w2) of a neighbour, negated when it points against the centre (c1, c2).
inline void Align(const float* q, float c1, float c2, float& w1, float& w2)
{
    w1 = q[1];
    w2 = q[2];
    if (w1 * c1 + w2 * c2 < 0.0f) {
        w1 = -w1;
        w2 = -w2;
    }
}

// The Runge-Kutta midpoint lookup: corners within one pixel of p = (i, j) come from the aligned
// neighbourhood, the others from the field as stored.
inline void MidpointLookup(const Block4& b, int i, int j, float c1, float c2, float x, float y, float& dx, float& dy)
{
    x = Clamp(x, b.xmax);
    y = Clamp(y, b.ymax);
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    const int right = fx > 0.0f ? ix + 1 : ix;
    const int lower = fy > 0.0f ? iy + 1 : iy;
    float v[4][2];
    const int qx[4] = {ix, right, ix, right}, qy[4] = {iy, iy, lower, lower};
    for (int k = 0; k < 4; ++k) {
        const float* q = b.W + qy[k] * b.wStride + 4 * qx[k];
        if (std::abs(qx[k] - i) <= 1 && std::abs(qy[k] - j) <= 1) {
            Align(q, c1, c2, v[k][0], v[k][1]); // the centre itself never flips
        } else {
            v[k][0] = q[1];
            v[k][1] = q[2];
        }
    }
    dx = Bilinear(v[0][0], v[1][0], v[2][0], v[3][0], fx, fy);
    dy = Bilinear(v[0][1], v[1][1], v[2][1], v[3][1], fx, fy);
}

// One step of a curve; false when the curve ends.
template <int kInterpolation, bool kFast, bool kAlt>
inline bool Step(const Block4& b, Curve& c, uint64_t& steps)
{
    if (!Inside(c.x, c.y, b.xmax, b.ymax))
        return false;
    float dx, dy, n;
    __m128 sample;
    if constexpr (kInterpolation == INTERP_NEAREST) {
        // Round half to even: the processor's default rounding.
        const int ix = _mm_cvtss_si32(_mm_set_ss(c.x)), iy = _mm_cvtss_si32(_mm_set_ss(c.y));
        const float* w = b.W + iy * b.wStride + 4 * ix;
        n = w[0];
        dx = w[1];
        dy = w[2];
        sample = _mm_load_ps(b.I + iy * b.iStride + 4 * ix);
    } else {
        const int ix = static_cast<int>(c.x), iy = static_cast<int>(c.y); // x, y ≥ 0: the floor
        const float fx = c.x - static_cast<float>(ix), fy = c.y - static_cast<float>(iy);
        const int right = fx > 0.0f ? 4 : 0;
        const ptrdiff_t wLower = fy > 0.0f ? b.wStride : 0, iLower = fy > 0.0f ? b.iStride : 0;
        const float* w00 = b.W + iy * b.wStride + 4 * ix;
        const float c1 = w00[1], c2 = w00[2];
        float a10, b10, a01, b01, a11, b11;
        Align(w00 + right, c1, c2, a10, b10);
        Align(w00 + wLower, c1, c2, a01, b01);
        Align(w00 + wLower + right, c1, c2, a11, b11);
        dx = Bilinear(c1, a10, a01, a11, fx, fy);
        dy = Bilinear(c2, b10, b01, b11, fx, fy);
        if constexpr (kInterpolation == INTERP_RUNGE_KUTTA) {
            const float ax = dx, ay = dy;
            MidpointLookup(b, ix, iy, c1, c2, c.x + ax / 2.0f, c.y + ay / 2.0f, dx, dy);
        }
        n = w00[0];
        const float* i00 = b.I + iy * b.iStride + 4 * ix;
        sample = Bilinear4(_mm_load_ps(i00), _mm_load_ps(i00 + right), _mm_load_ps(i00 + iLower),
                           _mm_load_ps(i00 + iLower + right), _mm_set1_ps(fx), _mm_set1_ps(fy));
    }
    if (dx * c.px + dy * c.py < 0.0f) {
        dx = -dx;
        dy = -dy;
    }
    if constexpr (kFast) {
        c.acc = _mm_add_ps(c.acc, sample); // 1 × sample is the sample itself
        c.sumw += 1.0f;
    } else {
        const float w = GaussWeight(c.l, c.twoSigma2);
        c.acc = _mm_add_ps(c.acc, _mm_mul_ps(_mm_set1_ps(w), sample));
        c.sumw += w;
    }
    ++steps;
    c.px = dx;
    c.py = dy;
    c.x += dx;
    c.y += dy;
    const float next = c.l + (kAlt ? c.dlN0 / n : b.curve.dl);
    if (!(next > c.l))
        return false; // the length no longer grows: the curve would never end
    c.l = next;
    return c.l < c.L;
}

template <int kInterpolation, bool kFast, bool kAlt>
bool VectorRow(StageTeam& team, const Block4& b, const CImg* pMask, int y0, uint64_t& steps)
{
    constexpr int kCurves = 4;
    const float* wRow = b.W + y0 * b.wStride;
    const float* iRow = b.I + y0 * b.iStride;
    float* sRow = b.S + y0 * b.sStride;
    const uint8_t* maskRow = pMask ? pMask->Row(y0) : nullptr;
    int next = 0;

    // Starts the next selected pixel's curve; a pixel whose curve is empty adds itself at once.
    auto start = [&](Curve& c) {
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
            c.x = static_cast<float>(x0);
            c.y = static_cast<float>(y0);
            c.px = c.py = c.l = c.sumw = 0.0f;
            c.L = L;
            c.twoSigma2 = 2.0f * (fsigma * fsigma);
            c.dlN0 = b.curve.dl * n0;
            c.x0 = x0;
            return true;
        }
        return false;
    };
    auto finish = [&](const Curve& c) {
        float* s = sRow + 4 * c.x0;
        const __m128 add = c.sumw > 0.0f ? _mm_div_ps(c.acc, _mm_set1_ps(c.sumw)) : _mm_load_ps(iRow + 4 * c.x0);
        _mm_store_ps(s, _mm_add_ps(_mm_load_ps(s), add));
    };

    Curve curves[kCurves];
    bool live[kCurves];
    int liveCount = 0;
    for (int k = 0; k < kCurves; ++k) {
        live[k] = start(curves[k]);
        liveCount += live[k];
    }
    uint32_t rounds = 0;
    while (liveCount > 0) {
        for (int k = 0; k < kCurves; ++k) {
            if (!live[k])
                continue;
            if (!Step<kInterpolation, kFast, kAlt>(b, curves[k], steps)) {
                finish(curves[k]);
                live[k] = start(curves[k]);
                liveCount -= !live[k];
            }
        }
        if (++rounds % kAbortCheckSteps == 0 && team.Aborted())
            return false;
    }
    return true;
}

using VectorRowFunction = bool (*)(StageTeam&, const Block4&, const CImg*, int, uint64_t&);

template <int kInterpolation>
VectorRowFunction SelectVectorRow(bool fast, bool alt)
{
    if (fast)
        return alt ? VectorRow<kInterpolation, true, true> : VectorRow<kInterpolation, true, false>;
    return alt ? VectorRow<kInterpolation, false, true> : VectorRow<kInterpolation, false, false>;
}

VectorRowFunction SelectVectorRow(const CurveSettings& curve)
{
    switch (curve.interpolation) {
    case INTERP_NEAREST:
        return SelectVectorRow<INTERP_NEAREST>(curve.fast_approx, curve.alt_amplitude);
    case INTERP_LINEAR:
        return SelectVectorRow<INTERP_LINEAR>(curve.fast_approx, curve.alt_amplitude);
    default:
        return SelectVectorRow<INTERP_RUNGE_KUTTA>(curve.fast_approx, curve.alt_amplitude);
    }
}

// Takes rows until none is left or the run is aborted; rowWork(y) answers false on abort.
template <class RowWork>
void ForEachRow(StageTeam& team, RowWork&& rowWork)
{
    int32_t y;
    while (team.Rows().Take(y)) {
        bool aborted = team.Aborted();
        if (!aborted) {
            team.AddProgress(1);
            aborted = !rowWork(y);
        }
        if (aborted) {
            Log("cancelled\n");
            break;
        }
    }
}

} // namespace

void ComputeW(StageTeam& team, const CImgF& T, CImgF& W, float theta, float dl)
{
    const float thetaR = static_cast<float>(static_cast<double>(theta) * std::numbers::pi / 180.0);
    const float vx = static_cast<float>(std::cos(static_cast<double>(thetaR)));
    const float vy = static_cast<float>(std::sin(static_cast<double>(thetaR)));
    const int Nx = T.m_iWidth;
    ForEachRow(team, [&](int y) {
        const float* t = T.Row(y);
        float* w = W.Row(y);
        for (int x = 0; x < Nx; ++x, t += 4, w += 4) {
            const float u = t[0] * vx + t[1] * vy;
            const float v = t[1] * vx + t[2] * vy;
            const float n = static_cast<float>(std::sqrt(static_cast<double>(u * u + v * v))) + 1e-5f;
            const float q = dl / n;
            w[0] = n;
            w[1] = q * u;
            w[2] = q * v;
            w[3] = 0.0f;
        }
        return true;
    });
}

StreamlinePath EffectivePath(const CImgF& I, const CImgF& S, StreamlinePath requested)
{
    const bool four = I.m_iChannels == 4 && S.m_iChannels == 4 && I.m_iStride % 4 == 0 && S.m_iStride % 4 == 0;
    return four ? requested : StreamlinePath::Reference;
}

void do_blur_anisotropic_with_vectors_angle(StageTeam& team, const CImgF& I, const CImgF& W, const CImg* pMask,
                                            CImgF& S, const CurveSettings& curve, StreamlinePath path,
                                            uint64_t* pSteps)
{
    uint64_t steps = 0;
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
        const VectorRowFunction row = SelectVectorRow(curve);
        ForEachRow(team, [&](int y) { return row(team, b, pMask, y, steps); });
    } else {
        std::vector<float> acc((static_cast<size_t>(I.m_iChannels) + 3) & ~size_t{3});
        ForEachRow(team, [&](int y) { return ReferenceRow(team, I, W, pMask, S, curve, y, acc, steps); });
    }
    if (pSteps)
        *pSteps += steps;
}

void NormalizeSum(StageTeam& team, CImgF& S, CImgF& I, const CImg* pMask, int angleCount)
{
    const float N = static_cast<float>(angleCount);
    const int Nx = I.m_iWidth, K = I.m_iChannels;
    int32_t y;
    while (team.Rows().Take(y)) {
        float* s = S.Row(y);
        float* v = I.Row(y);
        for (int x = 0; x < Nx; ++x, s += K, v += K) {
            if (Selected(pMask, x, y)) {
                for (int k = 0; k < K; ++k)
                    v[k] = s[k] / N;
            }
            std::fill(s, s + K, 0.0f);
        }
    }
}

} // namespace calmora
