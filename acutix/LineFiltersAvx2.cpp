// The recursive Gaussian's line filters on 256-bit vectors. Each lane performs the baseline's
// step (the same products, the same sum order, the same division by b0, no fused multiply-add) on
// the same extended line, so every line gets the bits of RecursiveGaussianLine and
// BlurColumnStrip. Lanes that carry no line are computed from 0 (or from a copy of a line) and
// dropped.
//
// Only the functions between the target pragmas use the wider instructions; the buffers are
// grown outside them, so no shared inline copy can carry those instructions into the baseline.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "acutix/RecursiveGaussianLine.h"
#include "common/CImgF.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace acutix {

namespace {

struct Coefficients8 {
    __m256 B, b0, b1, b2, b3;
    explicit Coefficients8(const GaussianCoefficients& c)
        : B(_mm256_set1_ps(c.B)), b0(_mm256_set1_ps(c.b0)), b1(_mm256_set1_ps(c.b1)), b2(_mm256_set1_ps(c.b2)),
          b3(_mm256_set1_ps(c.b3))
    {
    }
    // The baseline's step: B x + ((b1 p1 + b2 p2) + b3 p3) / b0.
    __m256 Step(__m256 x, __m256 p1, __m256 p2, __m256 p3) const
    {
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b1, p1), _mm256_mul_ps(b2, p2)),
                                         _mm256_mul_ps(b3, p3));
        return _mm256_add_ps(_mm256_mul_ps(B, x), _mm256_div_ps(sum, b0));
    }
};

// One line of a row: the first float of its group of up to four channels, and how many there are.
struct RowLine {
    float* first;
    int lanes;
};

__m128 LoadLanes(const float* p, int lanes)
{
    alignas(16) float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::copy(p, p + lanes, v);
    return _mm_load_ps(v);
}

void StoreLanes(float* p, __m128 a, int lanes)
{
    alignas(16) float v[4];
    _mm_store_ps(v, a);
    std::copy(v, v + lanes, p);
}

// The lines 2k and 2k + 1 of `lines` run in vector k, the low and the high half; sample i of a line
// lies i × stride floats after its first. `Partial`: some line has fewer than four lanes, loaded and
// stored lane by lane. The causal results of samples 0 … n−1 go back into the lines (a sample is
// read before its result is written, and the trailing extension is read before any), those of the
// trailing extension into `ext` (m × K vectors).
template <int K, bool Partial>
void BlurLines(const RowLine* lines, int n, ptrdiff_t stride, const GaussianCoefficients& c, __m256* ext)
{
    const Coefficients8 f(c);
    const int m = c.m;
    auto half = [&](const RowLine& line, int i) {
        const float* p = line.first + i * stride;
        return !Partial || line.lanes == 4 ? _mm_loadu_ps(p) : LoadLanes(p, line.lanes);
    };
    auto load = [&](int i, int k) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(half(lines[2 * k], i)), half(lines[2 * k + 1], i), 1);
    };
    auto put = [&](const RowLine& line, int i, __m128 v) {
        float* p = line.first + i * stride;
        if (!Partial || line.lanes == 4)
            _mm_storeu_ps(p, v);
        else
            StoreLanes(p, v, line.lanes);
    };
    auto store = [&](int i, int k, __m256 v) {
        put(lines[2 * k], i, _mm256_castps256_ps128(v));
        put(lines[2 * k + 1], i, _mm256_extractf128_ps(v, 1));
    };
    __m256 p1[K], p2[K], p3[K];
    auto step = [&](int k, __m256 x) {
        const __m256 v = f.Step(x, p1[k], p2[k], p3[k]);
        p3[k] = p2[k];
        p2[k] = p1[k];
        p1[k] = v;
        return v;
    };

    // Causal pass over the extended line x[−m] … x[n+m−1], the three earlier values starting as x[−m].
    const int start = MirrorIndex(-m, n);
    for (int k = 0; k < K; ++k)
        p1[k] = p2[k] = p3[k] = load(start, k);
    for (int i = -m; i < 0; ++i) {
        const int from = MirrorIndex(i, n);
        for (int k = 0; k < K; ++k)
            step(k, load(from, k));
    }
    for (int i = n; i < n + m; ++i) {
        const int from = MirrorIndex(i, n);
        for (int k = 0; k < K; ++k)
            ext[static_cast<ptrdiff_t>(i - n) * K + k] = load(from, k);
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < K; ++k)
            store(i, k, step(k, load(i, k)));
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < K; ++k)
            ext[static_cast<ptrdiff_t>(i) * K + k] = step(k, ext[static_cast<ptrdiff_t>(i) * K + k]);

    // Anti-causal pass from the end of the trailing extension down to sample 0, the three later
    // values starting as the causal result at that end.
    auto causal = [&](int i, int k) { return i >= n ? ext[static_cast<ptrdiff_t>(i - n) * K + k] : load(i, k); };
    for (int k = 0; k < K; ++k)
        p1[k] = p2[k] = p3[k] = causal(n + m - 1, k);
    for (int i = n + m - 1; i >= n; --i)
        for (int k = 0; k < K; ++k)
            step(k, ext[static_cast<ptrdiff_t>(i - n) * K + k]);
    for (int i = n - 1; i >= 0; --i)
        for (int k = 0; k < K; ++k)
            store(i, k, step(k, load(i, k)));
}

template <bool Partial>
void BlurLinePairs(const RowLine* lines, int pairs, int n, ptrdiff_t stride, const GaussianCoefficients& c, __m256* ext)
{
    switch (pairs) {
    case 1:
        return BlurLines<1, Partial>(lines, n, stride, c, ext);
    case 2:
        return BlurLines<2, Partial>(lines, n, stride, c, ext);
    case 3:
        return BlurLines<3, Partial>(lines, n, stride, c, ext);
    default:
        return BlurLines<4, Partial>(lines, n, stride, c, ext);
    }
}

// Every line of the rows, eight at a time (an odd last line runs twice, in both halves of its
// vector: it writes the same values twice).
void BlurRows8(float* const* rows, int count, int width, int channels, const GaussianCoefficients& c, __m256* ext)
{
    constexpr int kLines = 8;
    RowLine lines[kLines];
    int used = 0;
    auto flush = [&] {
        if (used % 2 != 0)
            lines[used] = lines[used - 1];
        bool partial = false;
        for (int j = 0; j < used; ++j)
            partial = partial || lines[j].lanes < 4;
        const int pairs = (used + 1) / 2;
        if (partial)
            BlurLinePairs<true>(lines, pairs, width, channels, c, ext);
        else
            BlurLinePairs<false>(lines, pairs, width, channels, c, ext);
        used = 0;
    };
    for (int r = 0; r < count; ++r)
        for (int c0 = 0; c0 < channels; c0 += 4) {
            lines[used++] = {rows[r] + c0, std::min(4, channels - c0)};
            if (used == kLines)
                flush();
        }
    if (used > 0)
        flush();
}

// The vertical strip on eight floats per vector, step for step as BlurColumnStrip.
template <bool Partial>
void BlurColumnStrip8(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c, float* ringFloats,
                      float* causalFloats, StripRowSink sink, void* context)
{
    const int n = image.m_iHeight, m = c.m;
    const int full = floats / 8, part = floats % 8, V = full + (Partial ? 1 : 0);
    const ptrdiff_t stride = image.m_iStride;
    const float* const first = image.m_pData + firstFloat;
    auto row = [&](int y) { return first + static_cast<ptrdiff_t>(y) * stride; };
    auto load = [&](const float* p, int k) {
        if (!Partial || k < full)
            return _mm256_loadu_ps(p + 8 * k);
        alignas(32) float v[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(p + 8 * k, p + 8 * k + part, v);
        return _mm256_load_ps(v);
    };
    constexpr int kAhead = 8; // rows fetched ahead of the passes
    auto prefetch = [&](int y) {
        const char* p = reinterpret_cast<const char*>(row(y));
        for (int b = 0; b < 4 * floats; b += 64)
            _mm_prefetch(p + b, _MM_HINT_T0);
        _mm_prefetch(p + 4 * floats - 1, _MM_HINT_T0);
    };
    __m256* const ring = reinterpret_cast<__m256*>(ringFloats);
    __m256* const w = reinterpret_cast<__m256*>(causalFloats);
    const Coefficients8 f(c);
    auto slot = [&](int t) { return ring + static_cast<ptrdiff_t>(t & 3) * V; };
    auto stepInto = [&](__m256* out, const __m256* p1, const __m256* p2, const __m256* p3, auto&& x) {
        for (int k = 0; k < V; ++k)
            out[k] = f.Step(x(k), p1[k], p2[k], p3[k]);
    };
    auto step = [&](int t, auto&& x) {
        __m256* out = slot(t);
        stepInto(out, slot(t - 1), slot(t - 2), slot(t - 3), x);
        return out;
    };
    auto fill = [&](auto&& x) {
        for (int k = 0; k < V; ++k)
            ring[k] = ring[V + k] = ring[2 * V + k] = ring[3 * V + k] = x(k);
    };

    for (int y = 0; y < std::min(n, kAhead); ++y)
        prefetch(y);
    int t = 4;
    {
        const float* start = row(MirrorIndex(-m, n));
        fill([&](int k) { return load(start, k); });
    }
    for (int i = -m; i < 0; ++i, ++t) {
        const float* p = row(MirrorIndex(i, n));
        step(t, [&](int k) { return load(p, k); });
    }
    // From x[0] on the results go straight into the buffer, which then holds the three earlier
    // values too (the first three steps still find some of theirs in the ring).
    auto causal = [&](int i) { return w + static_cast<ptrdiff_t>(i) * V; };
    auto earlier = [&](int i, int d) -> const __m256* { return i - d >= 0 ? causal(i - d) : slot(t + i - d); };
    for (int i = 0; i < n + m; ++i) {
        if (i + kAhead < n)
            prefetch(i + kAhead);
        const float* p = row(i < n ? i : MirrorIndex(i, n));
        stepInto(causal(i), earlier(i, 1), earlier(i, 2), earlier(i, 3), [&](int k) { return load(p, k); });
    }

    {
        const __m256* last = w + static_cast<ptrdiff_t>(n + m - 1) * V;
        fill([&](int k) { return last[k]; });
    }
    int u = 4;
    for (int i = n + m - 1; i >= n; --i, ++u) {
        const __m256* x = w + static_cast<ptrdiff_t>(i) * V;
        step(u, [&](int k) { return x[k]; });
    }
    for (int i = n - 1; i >= 0; --i, ++u) {
        const __m256* x = w + static_cast<ptrdiff_t>(i) * V;
        if (i >= kAhead) {
            const char* ahead = reinterpret_cast<const char*>(x - static_cast<ptrdiff_t>(kAhead) * V);
            for (int b = 0; b < 32 * V; b += 64)
                _mm_prefetch(ahead + b, _MM_HINT_T0);
        }
        const __m256* out = step(u, [&](int k) { return x[k]; });
        sink(context, i, reinterpret_cast<const float*>(out));
    }
}

} // namespace

} // namespace acutix

#pragma GCC pop_options

namespace acutix {

void BlurRowsAvx2(float* const* rows, int count, int width, int channels, const GaussianCoefficients& c,
                  WideBuffer& buffer)
{
    if (count <= 0 || width <= 0 || channels <= 0)
        return;
    float* ext = buffer.Data(static_cast<size_t>(8) * 4 * std::max(1, c.m));
    BlurRows8(rows, count, width, channels, c, reinterpret_cast<__m256*>(ext));
}

void BlurColumnStripAvx2(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c,
                         WideStripBuffers& buffers, StripRowSink sink, void* context)
{
    if (image.m_iHeight <= 0 || floats <= 0)
        return;
    const size_t V = (static_cast<size_t>(floats) + 7) / 8;
    float* ring = buffers.ring.Data(8 * 4 * V);
    float* causal = buffers.causal.Data(8 * (static_cast<size_t>(image.m_iHeight) + c.m) * V);
    if (floats % 8 == 0)
        BlurColumnStrip8<false>(image, firstFloat, floats, c, ring, causal, sink, context);
    else
        BlurColumnStrip8<true>(image, firstFloat, floats, c, ring, causal, sink, context);
}

} // namespace acutix
