// The structure tensors of four-channel rows on 256-bit vectors: eight pixels at a time, their
// channels turned into lanes, with the baseline's operations in its order (channel after channel,
// no fused multiply-add), so every pixel gets the same bits. Pixels at the row's ends, whose
// neighbours are limited to the row, and other channel counts take the plain formula.
//
// Only the functions between the target pragmas use the wider instructions; everything included
// before them keeps the baseline's, so no shared inline copy can carry them into the baseline.
#include "calmora/TensorsAvx2.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "calmora/StructureTensorPixel.h" // before the pragmas: the baseline's instructions

#pragma GCC push_options
#pragma GCC target("avx2")

#include "calmora/TransposeAvx2.h"

namespace calmora {

namespace {

// The four channels of the eight pixels from p on, as lanes.
struct Channels {
    __m256 c[4];
};
inline Channels Load(const float* p)
{
    Channels ch{{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _mm256_loadu_ps(p + 16), _mm256_loadu_ps(p + 24)}};
    Transpose(ch.c[0], ch.c[1], ch.c[2], ch.c[3]);
    return ch;
}

void Row(const float* up, const float* row, const float* down, float* g, int Nx, int K)
{
    const __m256 half = _mm256_set1_ps(0.5f), quarter = _mm256_set1_ps(0.25f);
    std::fill(g, g + static_cast<ptrdiff_t>(Nx) * 4, 0.0f);
    int x = 0;
    if (K == 4) {
        // Pixel 0 limits its left neighbour; from pixel 1 on, groups whose right neighbours
        // stay within the row.
        for (; x < std::min(1, Nx); ++x)
            AddStructureTensorPixel(up, row, down, g + 4 * x, x, Nx, K);
        for (; x + 8 < Nx; x += 8) {
            const Channels v = Load(row + 4 * x), left = Load(row + 4 * (x - 1)), right = Load(row + 4 * (x + 1));
            const Channels above = Load(up + 4 * x), below = Load(down + 4 * x);
            __m256 t0 = _mm256_setzero_ps(), t1 = _mm256_setzero_ps(), t2 = _mm256_setzero_ps();
            for (int k = 0; k < 4; ++k) {
                const __m256 ixf = _mm256_sub_ps(right.c[k], v.c[k]), ixb = _mm256_sub_ps(v.c[k], left.c[k]);
                const __m256 iyf = _mm256_sub_ps(below.c[k], v.c[k]), iyb = _mm256_sub_ps(v.c[k], above.c[k]);
                t0 = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(ixf, ixf), _mm256_mul_ps(ixb, ixb)),
                                                     half));
                const __m256 cross = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ixf, iyf),
                                                                               _mm256_mul_ps(ixf, iyb)),
                                                                 _mm256_mul_ps(ixb, iyf)),
                                                   _mm256_mul_ps(ixb, iyb));
                t1 = _mm256_add_ps(t1, _mm256_mul_ps(cross, quarter));
                t2 = _mm256_add_ps(t2, _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(iyf, iyf), _mm256_mul_ps(iyb, iyb)),
                                                     half));
            }
            __m256 t3 = _mm256_setzero_ps();
            Transpose(t0, t1, t2, t3);
            float* t = g + 4 * x;
            _mm256_storeu_ps(t, t0);
            _mm256_storeu_ps(t + 8, t1);
            _mm256_storeu_ps(t + 16, t2);
            _mm256_storeu_ps(t + 24, t3);
        }
    }
    for (; x < Nx; ++x)
        AddStructureTensorPixel(up, row, down, g + 4 * x, x, Nx, K);
}

} // namespace

} // namespace calmora

#pragma GCC pop_options

namespace calmora {

void StructureTensorRowAvx2(const float* up, const float* row, const float* down, float* g, int width, int channels)
{
    Row(up, row, down, g, width, channels);
}

} // namespace calmora
