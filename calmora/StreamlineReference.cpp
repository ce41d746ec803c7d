// The scalar reference integration: one curve at a time, channel by channel, written as plainly as
// the algorithm reads. The vector rows must give its results bit for bit; it also serves every
// channel count other than four.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "calmora/StreamlineRows.h"
#include "common/Diagnostics.h"

namespace calmora::streamline {

namespace {

inline float Bilinear(float p00, float p10, float p01, float p11, float fx, float fy)
{
    return ((p00 + p11 - p01 - p10) * fy + (p10 - p00)) * fx + p00 + (p01 - p00) * fy;
}

// Position limited to 0 … max, NaN as 0 (as CImgF::Linear does).
inline float Clamp(float v, float max) { return v > 0.0f ? (v < max ? v : max) : 0.0f; }

inline bool Inside(float x, float y, float xmax, float ymax)
{
    // Written so that a NaN position ends the curve.
    return x >= 0.0f && x <= xmax && y >= 0.0f && y <= ymax;
}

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

} // namespace

bool ReferenceRow(Team& team, const CImgF& I, const CImgF& W, const CImg* pMask, CImgF& S, const CurveSettings& curve,
                  int y0, std::vector<float>& acc, uint64_t& steps)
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

} // namespace calmora::streamline
