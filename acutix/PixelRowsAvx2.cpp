// The per-sample rows of the sharpening on 256-bit vectors: the power and the combine. Each lane
// performs the baseline's operations in its order (the same polynomial steps, the same min/max
// operand order, the same square root and no fused multiply-add), so the rows get the same bits.
//
// Only the functions between the target pragmas use the wider instructions; everything included
// before them keeps the baseline's, so no shared inline copy can carry them into the baseline.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "acutix/Combine.h"
#include "acutix/GammaPower.h"
#include "acutix/SampleRows.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace acutix {

namespace {

// Inlined by force, as the baseline's are through the header: called out of line, every vector
// would pay for a call and for loading all the constants again.
[[gnu::always_inline]] inline __m256 GammaPower8(__m256 v, __m256 p)
{
    const __m256i bits = _mm256_castps_si256(v);
    const __m256 e = _mm256_cvtepi32_ps(_mm256_sub_epi32(
        _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(127)));
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 one = _mm256_set1_ps(1.0f);

    __m256 poly = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(0.05965155f), m), _mm256_set1_ps(0.46572563f));
    poly = _mm256_add_ps(_mm256_mul_ps(poly, m), _mm256_set1_ps(1.4811665f));
    poly = _mm256_sub_ps(_mm256_mul_ps(poly, m), _mm256_set1_ps(2.5207496f));
    poly = _mm256_add_ps(_mm256_mul_ps(poly, m), _mm256_set1_ps(2.8882704f));
    const __m256 log2v = _mm256_add_ps(e, _mm256_mul_ps(_mm256_sub_ps(m, one), poly));

    __m256 y = _mm256_mul_ps(p, log2v);
    y = _mm256_min_ps(_mm256_max_ps(y, _mm256_set1_ps(-126.99999f)), _mm256_set1_ps(129.0f));
    const __m256i k = _mm256_cvtps_epi32(_mm256_sub_ps(y, _mm256_set1_ps(0.5f)));
    const __m256 f = _mm256_sub_ps(y, _mm256_cvtepi32_ps(k));

    __m256 exp2f = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.07802452f), f), _mm256_set1_ps(0.22606716f));
    exp2f = _mm256_add_ps(_mm256_mul_ps(exp2f, f), _mm256_set1_ps(0.69583356f));
    exp2f = _mm256_add_ps(_mm256_mul_ps(exp2f, f), _mm256_set1_ps(0.9999252f));
    const __m256 exp2k = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(k, _mm256_set1_epi32(127)), 23));

    const __m256 result = _mm256_mul_ps(exp2f, exp2k);
    return _mm256_and_ps(result, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
}

[[gnu::always_inline]] inline __m256 Select(__m256 mask, __m256 a, __m256 b)
{
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// Eight samples (two pixels) against their blurred values, F holding each pixel's weight in its
// four lanes.
[[gnu::always_inline]] inline __m256 CombineLanes8(__m256 O, __m256 U, __m256 F, __m256 threshold, __m256 plus,
                                                   __m256 minus)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 d = _mm256_sub_ps(O, U);
    const __m256 isBrighter = _mm256_cmp_ps(d, threshold, _CMP_GT_OQ);
    const __m256 isDarker = _mm256_cmp_ps(d, _mm256_sub_ps(zero, threshold), _CMP_LT_OQ);
    const __m256 headroom = _mm256_max_ps(_mm256_sub_ps(one, O), zero);
    const __m256 root = _mm256_sqrt_ps(Select(isDarker, O, headroom));
    const __m256 excess = Select(isDarker, _mm256_add_ps(d, threshold), _mm256_sub_ps(d, threshold));
    const __m256 amount = Select(isDarker, minus, plus);
    const __m256 moved = _mm256_add_ps(O, _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(root, excess), F), amount));
    const __m256 v = Select(_mm256_or_ps(isBrighter, isDarker), moved, O);
    return _mm256_min_ps(_mm256_max_ps(v, zero), one);
}

[[gnu::always_inline]] inline __m256 ToneWeights8(__m256 L, const SharpenParameters& p)
{
    const __m256 one = _mm256_set1_ps(1.0f), four = _mm256_set1_ps(4.0f);
    const __m256 shadow = _mm256_set1_ps(p.shadow), midtone = _mm256_set1_ps(p.midtone),
                 light = _mm256_set1_ps(p.light), highlight = _mm256_set1_ps(p.highlight);
    auto blend = [&](float top, __m256 upper, __m256 lower) {
        const __m256 g = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(top), L), four);
        return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, g), upper), _mm256_mul_ps(g, lower));
    };
    __m256 F = blend(1.0f, highlight, light);
    F = Select(_mm256_cmp_ps(L, _mm256_set1_ps(0.75f), _CMP_LE_OQ), blend(0.75f, light, midtone), F);
    F = Select(_mm256_cmp_ps(L, _mm256_set1_ps(0.5f), _CMP_LE_OQ), blend(0.5f, midtone, shadow), F);
    return Select(_mm256_cmp_ps(L, _mm256_set1_ps(0.25f), _CMP_LE_OQ), shadow, F);
}

// op on every vector of eight floats of values; the tail goes through a padded vector, so it gets
// the same lane operations as the body.
template <typename Op>
[[gnu::always_inline]] inline void MapRow8(float* values, int n, Op op)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(values + i, op(_mm256_loadu_ps(values + i)));
    if (i < n) {
        alignas(32) float tail[8] = {};
        std::copy(values + i, values + n, tail);
        _mm256_store_ps(tail, op(_mm256_load_ps(tail)));
        std::copy(tail, tail + (n - i), values + i);
    }
}

void GammaPowerRow8(float* values, int n, float p)
{
    const __m256 vp = _mm256_set1_ps(p);
    MapRow8(values, n, [vp](__m256 v) { return GammaPower8(v, vp); });
}

void ScaleRow8(float* values, int n, float factor)
{
    const __m256 f = _mm256_set1_ps(factor);
    MapRow8(values, n, [f](__m256 v) { return _mm256_mul_ps(v, f); });
}

// The baseline's vectors of four, eight at a time; returns the floats done (a multiple of four).
int ClampRow8(float* values, int n)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const int body = n & ~3;
    int i = 0;
    for (; i + 8 <= body; i += 8)
        _mm256_storeu_ps(values + i, _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(values + i), zero), one));
    if (i < body) {
        const __m128 v = _mm_loadu_ps(values + i);
        _mm_storeu_ps(values + i, _mm_min_ps(_mm_max_ps(v, _mm256_castps256_ps128(zero)), _mm256_castps256_ps128(one)));
        i += 4;
    }
    return i;
}

void ScaledFromBytes8(const uint8_t* samples, float* values, int n, float factor)
{
    const __m256 f = _mm256_set1_ps(factor);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + i));
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), f));
    }
    if (i < n) {
        alignas(16) uint8_t tail[16] = {};
        std::copy(samples + i, samples + n, tail);
        alignas(32) float out[8];
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tail));
        _mm256_store_ps(out, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), f));
        std::copy(out, out + (n - i), values + i);
    }
}

// The conversion's rounding: max(v, 0) first, so that NaN gives 0, then at most 255, then v + 0.5
// truncated; the same as its one-by-one form for every float.
__m128i ScaledBytes8(const float* values, __m256 f)
{
    __m256 v = _mm256_mul_ps(_mm256_loadu_ps(values), f);
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1));
    return _mm_packus_epi16(words, words);
}

void ScaledToBytes8(const float* values, uint8_t* samples, int n, float factor)
{
    const __m256 f = _mm256_set1_ps(factor);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + i), ScaledBytes8(values + i, f));
    if (i < n) {
        alignas(32) float tail[8] = {};
        std::copy(values + i, values + n, tail);
        alignas(16) uint8_t out[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), ScaledBytes8(tail, f));
        std::copy(out, out + (n - i), samples + i);
    }
}

// Eight four-channel pixels at a time, their tone values side by side; returns the pixels done.
int CombineRow8(const float* original, float* blurred, int width, const SharpenParameters& p)
{
    const __m256 threshold = _mm256_set1_ps(p.threshold), plus = _mm256_set1_ps(p.amount_plus),
                 minus = _mm256_set1_ps(p.amount_minus);
    const __m256 r = _mm256_set1_ps(0.212671f), g = _mm256_set1_ps(0.71516f), b = _mm256_set1_ps(0.072169f);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const float* O = original + static_cast<ptrdiff_t>(x) * 4;
        float* U = blurred + static_cast<ptrdiff_t>(x) * 4;
        // Pixel pairs (0, 1), (2, 3), (4, 5), (6, 7), one per vector; their halves regrouped so
        // that the transposition puts pixels 0 … 3 in the low half and 4 … 7 in the high one.
        const __m256 o01 = _mm256_loadu_ps(O), o23 = _mm256_loadu_ps(O + 8), o45 = _mm256_loadu_ps(O + 16),
                     o67 = _mm256_loadu_ps(O + 24);
        const __m256 a = _mm256_permute2f128_ps(o01, o45, 0x20);                    // p0 p4
        const __m256 bb = _mm256_permute2f128_ps(o01, o45, 0x31);                   // p1 p5
        const __m256 c = _mm256_permute2f128_ps(o23, o67, 0x20);                    // p2 p6
        const __m256 d = _mm256_permute2f128_ps(o23, o67, 0x31);                    // p3 p7
        const __m256 t0 = _mm256_unpacklo_ps(a, bb), t1 = _mm256_unpacklo_ps(c, d); // r0 r1 g0 g1 | r4 r5 g4 g5
        const __m256 t2 = _mm256_unpackhi_ps(a, bb), t3 = _mm256_unpackhi_ps(c, d); // b0 b1 a0 a1 | ...
        const __m256 c0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 c1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 c2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        // F of pixels 0 … 7 in lanes 0 … 7.
        const __m256 F = ToneWeights8(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, c0), _mm256_mul_ps(g, c1)), _mm256_mul_ps(b, c2)), p);
        // Each pixel pair's weights: lanes (k, k, k, k, k+1, k+1, k+1, k+1).
        auto weights = [&](int k) {
            const __m256i index = _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1);
            return _mm256_permutevar8x32_ps(F, index);
        };
        _mm256_storeu_ps(U, CombineLanes8(o01, _mm256_loadu_ps(U), weights(0), threshold, plus, minus));
        _mm256_storeu_ps(U + 8, CombineLanes8(o23, _mm256_loadu_ps(U + 8), weights(2), threshold, plus, minus));
        _mm256_storeu_ps(U + 16, CombineLanes8(o45, _mm256_loadu_ps(U + 16), weights(4), threshold, plus, minus));
        _mm256_storeu_ps(U + 24, CombineLanes8(o67, _mm256_loadu_ps(U + 24), weights(6), threshold, plus, minus));
    }
    return x;
}

} // namespace

} // namespace acutix

#pragma GCC pop_options

namespace acutix {

void GammaPowerRowAvx2(float* values, int n, float p) { GammaPowerRow8(values, n, p); }

void ScaleRowAvx2(float* values, int n, float factor) { ScaleRow8(values, n, factor); }

void ScaledFromBytesAvx2(const uint8_t* samples, float* values, int n, float factor)
{
    ScaledFromBytes8(samples, values, n, factor);
}

void ScaledToBytesAvx2(const float* values, uint8_t* samples, int n, float factor)
{
    ScaledToBytes8(values, samples, n, factor);
}

void ClampRowAvx2(float* values, int n)
{
    const int i = ClampRow8(values, n);
    // The tail as the baseline limits it, one by one.
    if (i < n)
        ClampRow(values + i, n - i);
}

void CombineRowAvx2(const float* original, float* blurred, int width, int channels, int sourceChannels,
                    const SharpenParameters& p)
{
    int x = 0;
    if (channels == 4 && (sourceChannels == 3 || sourceChannels == 4))
        x = CombineRow8(original, blurred, width, p);
    // The rest as the baseline does it: every pixel's result depends on that pixel alone.
    if (x < width)
        CombineRow(original + static_cast<ptrdiff_t>(x) * channels, blurred + static_cast<ptrdiff_t>(x) * channels,
                   width - x, channels, sourceChannels, p);
}

} // namespace acutix
