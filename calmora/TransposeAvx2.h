// The 4 × 4 transpose the 256-bit units use to turn four-channel pixels into lanes. Include it only
// between a unit's AVX2 target pragmas: it has internal linkage, so each unit keeps its own copy
// and none can reach the baseline's code.
#pragma once

#include <immintrin.h>

namespace calmora {

namespace {

// Within each 128-bit half: pixels (0, 1), (2, 3), (4, 5), (6, 7) in a, b, c, d become their first,
// second, third and fourth channels (pixels 0, 2, 4, 6 in the low half, 1, 3, 5, 7 in the high
// one); applied again, it turns them back.
inline void Transpose(__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

} // namespace

} // namespace calmora
