// v^p by a polynomial approximation of 2^(p × log2 v) on the bits of the float, four samples at a
// time. It is not a library power function and it is not exact: at v = 1 it gives 0.9999252.
// Samples that are not positive give 0: the approximation is made for positive numbers only, and
// a blurred line may overshoot below 0 where the value range ends at 0 anyway.
#pragma once

#include <emmintrin.h>

namespace acutix {

// Inline, so that a loop over many samples keeps its constants in registers.
inline __m128 GammaPower(__m128 v, __m128 p)
{
    const __m128i bits = _mm_castps_si128(v);
    // v = m × 2^e with m in [1, 2): the biased exponent field minus 127, and the mantissa with a
    // zero exponent.
    const __m128 e = _mm_cvtepi32_ps(
        _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127)));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 one = _mm_set1_ps(1.0f);

    __m128 poly = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.05965155f), m), _mm_set1_ps(0.46572563f));
    poly = _mm_add_ps(_mm_mul_ps(poly, m), _mm_set1_ps(1.4811665f));
    poly = _mm_sub_ps(_mm_mul_ps(poly, m), _mm_set1_ps(2.5207496f));
    poly = _mm_add_ps(_mm_mul_ps(poly, m), _mm_set1_ps(2.8882704f));
    const __m128 log2v = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(m, one), poly));

    __m128 y = _mm_mul_ps(p, log2v);
    y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-126.99999f)), _mm_set1_ps(129.0f));
    // Rounds to the nearest integer, ties to even (the processor's default rounding).
    const __m128i k = _mm_cvtps_epi32(_mm_sub_ps(y, _mm_set1_ps(0.5f)));
    const __m128 f = _mm_sub_ps(y, _mm_cvtepi32_ps(k));

    __m128 exp2f = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.07802452f), f), _mm_set1_ps(0.22606716f));
    exp2f = _mm_add_ps(_mm_mul_ps(exp2f, f), _mm_set1_ps(0.69583356f));
    exp2f = _mm_add_ps(_mm_mul_ps(exp2f, f), _mm_set1_ps(0.9999252f));
    // 2^k: biased exponent k + 127 and no mantissa; k = −127 gives the bits of 0.
    const __m128 exp2k = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(k, _mm_set1_epi32(127)), 23));

    const __m128 result = _mm_mul_ps(exp2f, exp2k);
    return _mm_and_ps(result, _mm_cmpgt_ps(v, _mm_setzero_ps()));
}

float GammaPower(float v, float p);

// Every one of the n floats from `values` on.
void GammaPowerRow(float* values, int n, float p);
// The same on 256-bit vectors, the same bits (PixelRowsAvx2.cpp); only for a processor with AVX2.
void GammaPowerRowAvx2(float* values, int n, float p);

} // namespace acutix
