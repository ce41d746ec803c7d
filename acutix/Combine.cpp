#include "acutix/Combine.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include "common/Lanes.h"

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

// Four samples of one pixel against their blurred values, with the pixel's weight F. A sample is
// brightened or darkened, never both, so one square root serves either: each lane picks the
// operands of its own case, and the arithmetic of that case is unchanged.
inline __m128 CombineLanes(__m128 O, __m128 U, __m128 F, __m128 threshold, __m128 plus, __m128 minus)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const __m128 d = _mm_sub_ps(O, U);
    const __m128 isBrighter = _mm_cmpgt_ps(d, threshold);
    const __m128 isDarker = _mm_cmplt_ps(d, _mm_sub_ps(zero, threshold));
    // Brightening: O + √(1 − O) × (d − threshold) × F × amount_plus, weaker near white (a 16-bit
    // sample above the host's range scales to more than 1 and counts as white); darkening:
    // O + √O × (d + threshold) × F × amount_minus, weaker near black.
    const __m128 headroom = _mm_max_ps(_mm_sub_ps(one, O), zero);
    const __m128 root = _mm_sqrt_ps(select(isDarker, O, headroom));
    const __m128 excess = select(isDarker, _mm_add_ps(d, threshold), _mm_sub_ps(d, threshold));
    const __m128 amount = select(isDarker, minus, plus);
    const __m128 moved = _mm_add_ps(O, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(root, excess), F), amount));
    const __m128 v = select(_mm_or_ps(isBrighter, isDarker), moved, O);
    return _mm_min_ps(_mm_max_ps(v, zero), one);
}

// ToneWeight of four tone values at once, by the same operations lane by lane.
inline __m128 ToneWeights(__m128 L, const SharpenParameters& p)
{
    const __m128 one = _mm_set1_ps(1.0f), four = _mm_set1_ps(4.0f);
    const __m128 shadow = _mm_set1_ps(p.shadow), midtone = _mm_set1_ps(p.midtone), light = _mm_set1_ps(p.light),
                 highlight = _mm_set1_ps(p.highlight);
    auto blend = [&](float top, __m128 upper, __m128 lower) {
        const __m128 g = _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(top), L), four);
        return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, g), upper), _mm_mul_ps(g, lower));
    };
    auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    __m128 F = blend(1.0f, highlight, light);
    F = select(_mm_cmple_ps(L, _mm_set1_ps(0.75f)), blend(0.75f, light, midtone), F);
    F = select(_mm_cmple_ps(L, _mm_set1_ps(0.5f)), blend(0.5f, midtone, shadow), F);
    return select(_mm_cmple_ps(L, _mm_set1_ps(0.25f)), shadow, F);
}

template <int lane>
inline __m128 Broadcast(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(lane, lane, lane, lane));
}

} // namespace

void CombineRow(const float* original, float* blurred, int width, int channels, int sourceChannels,
                const SharpenParameters& p)
{
    const __m128 threshold = _mm_set1_ps(p.threshold), plus = _mm_set1_ps(p.amount_plus),
                 minus = _mm_set1_ps(p.amount_minus);
    int x = 0;
    if (channels == 4 && (sourceChannels == 3 || sourceChannels == 4)) {
        // Four pixels at a time, their tone values side by side: the weights take no branches.
        const __m128 r = _mm_set1_ps(0.212671f), g = _mm_set1_ps(0.71516f), b = _mm_set1_ps(0.072169f);
        for (; x + 4 <= width; x += 4) {
            const float* O = original + static_cast<ptrdiff_t>(x) * 4;
            float* U = blurred + static_cast<ptrdiff_t>(x) * 4;
            const __m128 o0 = _mm_loadu_ps(O), o1 = _mm_loadu_ps(O + 4), o2 = _mm_loadu_ps(O + 8),
                         o3 = _mm_loadu_ps(O + 12);
            __m128 c0 = o0, c1 = o1, c2 = o2, c3 = o3;
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            const __m128 F = ToneWeights(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, c0), _mm_mul_ps(g, c1)), _mm_mul_ps(b, c2)), p);
            _mm_storeu_ps(U, CombineLanes(o0, _mm_loadu_ps(U), Broadcast<0>(F), threshold, plus, minus));
            _mm_storeu_ps(U + 4, CombineLanes(o1, _mm_loadu_ps(U + 4), Broadcast<1>(F), threshold, plus, minus));
            _mm_storeu_ps(U + 8, CombineLanes(o2, _mm_loadu_ps(U + 8), Broadcast<2>(F), threshold, plus, minus));
            _mm_storeu_ps(U + 12, CombineLanes(o3, _mm_loadu_ps(U + 12), Broadcast<3>(F), threshold, plus, minus));
        }
    }
    for (; x < width; ++x) {
        const float* O = original + static_cast<ptrdiff_t>(x) * channels;
        float* U = blurred + static_cast<ptrdiff_t>(x) * channels;
        const __m128 F = _mm_set1_ps(ToneWeight(ToneValue(O, sourceChannels), p));
        for (int c0 = 0; c0 < channels; c0 += 4) {
            const int lanes = std::min(4, channels - c0);
            const __m128 o = Lane<Vec4>::LoadFirst(O + c0, lanes).v, u = Lane<Vec4>::LoadFirst(U + c0, lanes).v;
            Lane<Vec4>::StoreFirst(U + c0, {CombineLanes(o, u, F, threshold, plus, minus)}, lanes);
        }
    }
}

} // namespace acutix
