#include "acutix/Combine.h"

#include <emmintrin.h>

#include "acutix/Lanes.h"

namespace acutix {

float ToneValue(const float* pixel, int sourceChannels)
{
    if (sourceChannels == 3 || sourceChannels == 4)
        return 0.212671f * pixel[0] + 0.71516f * pixel[1] + 0.072169f * pixel[2];
    if (sourceChannels <= 0)
        return 0.0f;
    float sum = 0.0f;
    for (int c = 0; c < sourceChannels; ++c)
        sum += pixel[c];
    return sum / static_cast<float>(sourceChannels);
}

float ToneWeight(float L, const SharpenParameters& p)
{
    if (L <= 0.25f)
        return p.shadow;
    if (L <= 0.5f) {
        const float g = (0.5f - L) * 4.0f;
        return (1.0f - g) * p.midtone + g * p.shadow;
    }
    if (L <= 0.75f) {
        const float g = (0.75f - L) * 4.0f;
        return (1.0f - g) * p.light + g * p.midtone;
    }
    const float g = (1.0f - L) * 4.0f;
    return (1.0f - g) * p.highlight + g * p.light;
}

namespace {

// Four samples of one pixel against their blurred values, with the pixel's weight F.
inline __m128 CombineLanes(__m128 O, __m128 U, __m128 F, __m128 threshold, __m128 plus, __m128 minus)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 d = _mm_sub_ps(O, U);
    // A 16-bit sample above the host's range scales to more than 1; it counts as white.
    const __m128 headroom = _mm_max_ps(_mm_sub_ps(one, O), zero);
    const __m128 brighter =
        _mm_add_ps(O, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_sqrt_ps(headroom), _mm_sub_ps(d, threshold)), F), plus));
    const __m128 darker =
        _mm_add_ps(O, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_sqrt_ps(O), _mm_add_ps(d, threshold)), F), minus));
    const __m128 isBrighter = _mm_cmpgt_ps(d, threshold);
    const __m128 isDarker = _mm_cmplt_ps(d, _mm_sub_ps(zero, threshold));
    __m128 v = _mm_or_ps(_mm_and_ps(isBrighter, brighter), _mm_andnot_ps(isBrighter, O));
    v = _mm_or_ps(_mm_and_ps(isDarker, darker), _mm_andnot_ps(isDarker, v));
    return _mm_min_ps(_mm_max_ps(v, zero), one);
}

} // namespace

void CombineRow(const float* original, float* blurred, int width, int channels, int sourceChannels,
                const SharpenParameters& p)
{
    const __m128 threshold = _mm_set1_ps(p.threshold), plus = _mm_set1_ps(p.amount_plus),
                 minus = _mm_set1_ps(p.amount_minus);
    for (int x = 0; x < width; ++x) {
        const float* O = original + static_cast<ptrdiff_t>(x) * channels;
        float* U = blurred + static_cast<ptrdiff_t>(x) * channels;
        const __m128 F = _mm_set1_ps(ToneWeight(ToneValue(O, sourceChannels), p));
        for (int c0 = 0; c0 < channels; c0 += 4) {
            const int lanes = std::min(4, channels - c0);
            StoreLanes(U + c0, CombineLanes(LoadLanes(O + c0, lanes), LoadLanes(U + c0, lanes), F, threshold, plus, minus),
                       lanes);
        }
    }
}

} // namespace acutix
