// One row of the step-vector field on 256-bit vectors: eight pixels at a time, with the baseline's
// operations in its order (no fused multiply-add; the single-precision root rounds as the double
// one rounded to single), so every pixel gets the same bits whichever part of the row it falls in.
//
// Only the functions between the target pragmas use the wider instructions; everything included
// before them keeps the baseline's, so no shared inline copy can carry them into the baseline.
#include "calmora/StepFieldAvx2.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "calmora/TransposeAvx2.h"

namespace calmora {

namespace {

// (n, wx, wy, 0) of one pixel, as the baseline's plain loop computes it.
inline void PlainPixel(const float* t, float* w, float vx, float vy, float dl)
{
    const float u = t[0] * vx + t[1] * vy;
    const float v = t[1] * vx + t[2] * vy;
    const float n = static_cast<float>(std::sqrt(static_cast<double>(u * u + v * v))) + 1e-5f;
    const float q = dl / n;
    w[0] = n;
    w[1] = q * u;
    w[2] = q * v;
    w[3] = 0.0f;
}

void Row(const CImgF& T, CImgF& W, int y, const WAngle& a)
{
    const int Nx = T.m_iWidth;
    const float vx = a.vx, vy = a.vy, dl = a.dl;
    const float* t = T.Row(y);
    float* w = W.Row(y);
    int x = 0;
    // Streaming stores, as on the baseline, need 32-byte alignment here: a pixel first when the
    // row starts halfway (rows of a CImgF start on 16 bytes; a view that does not takes the plain
    // loop).
    if (W.m_iStride % 4 == 0 && (reinterpret_cast<uintptr_t>(w) & 15) == 0) {
        if ((reinterpret_cast<uintptr_t>(w) & 31) != 0 && x < Nx) {
            PlainPixel(t, w, vx, vy, dl);
            ++x, t += 4, w += 4;
        }
        const __m256 VX = _mm256_set1_ps(vx), VY = _mm256_set1_ps(vy), DL = _mm256_set1_ps(dl);
        const __m256 tiny = _mm256_set1_ps(1e-5f);
        for (; x + 8 <= Nx; x += 8, t += 32, w += 32) {
            __m256 t11 = _mm256_loadu_ps(t), t12 = _mm256_loadu_ps(t + 8), t22 = _mm256_loadu_ps(t + 16),
                   t00 = _mm256_loadu_ps(t + 24);
            Transpose(t11, t12, t22, t00);
            const __m256 u = _mm256_add_ps(_mm256_mul_ps(t11, VX), _mm256_mul_ps(t12, VY));
            const __m256 v = _mm256_add_ps(_mm256_mul_ps(t12, VX), _mm256_mul_ps(t22, VY));
            __m256 n = _mm256_add_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(u, u), _mm256_mul_ps(v, v))), tiny);
            const __m256 q = _mm256_div_ps(DL, n);
            __m256 wx = _mm256_mul_ps(q, u), wy = _mm256_mul_ps(q, v), zero = _mm256_setzero_ps();
            Transpose(n, wx, wy, zero);
            _mm256_stream_ps(w, n);
            _mm256_stream_ps(w + 8, wx);
            _mm256_stream_ps(w + 16, wy);
            _mm256_stream_ps(w + 24, zero);
        }
    }
    for (; x < Nx; ++x, t += 4, w += 4)
        PlainPixel(t, w, vx, vy, dl);
}

} // namespace

} // namespace calmora

#pragma GCC pop_options

namespace calmora {

void ComputeWRowAvx2(const CImgF& T, CImgF& W, int y, const WAngle& angle) { Row(T, W, y, angle); }

} // namespace calmora
