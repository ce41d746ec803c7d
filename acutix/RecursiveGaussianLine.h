// The recursive Gaussian of Young and van Vliet: a causal and an anti-causal third-order pass, so
// the cost per sample does not depend on σ. Each line is extended by mirroring at both ends; the
// causal results go into a line buffer with room for the trailing extension, and the anti-causal
// pass reads them back and writes the line. Every lane of a vector is an independent signal, so
// the same arithmetic serves a four-channel pixel, four channels of a wider pixel, or four
// adjacent columns: a pass gives the same bits whichever way its lines are grouped.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "common/CImgF.h"
#include "common/Lanes.h"

namespace acutix {

struct GaussianCoefficients {
    float B = 1.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f;
    int m = 0; // trunc(σ): samples mirrored onto each end of a line
};

// Computed once per blur direction, in 32-bit floats. σ must be positive and finite.
GaussianCoefficients MakeGaussianCoefficients(float sigma);

// Samples of room a line buffer keeps beyond the end of the line.
inline int LineRoom(const GaussianCoefficients& c) { return c.m + 10; }

// Where sample i of an n-sample line comes from when the line is extended by mirroring without
// repeating the end sample. Lines shorter than the extension are mirrored again and again (the
// extension is periodic with period 2(n − 1)); a one-sample line repeats its only sample.
inline int MirrorIndex(int i, int n)
{
    if (n <= 1)
        return 0;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

// Filters K interleaved lines of n samples: load(i, k) gives vector k of sample i (0 ≤ i < n),
// store(i, k, v) takes its result. `buffer` holds (n + LineRoom) × K vectors.
template <int K, class Load, class Store>
inline void RecursiveGaussianLine(int n, const GaussianCoefficients& c, __m128* buffer, Load&& load, Store&& store)
{
    const int m = c.m;
    const __m128 B = _mm_set1_ps(c.B), b0 = _mm_set1_ps(c.b0), b1 = _mm_set1_ps(c.b1), b2 = _mm_set1_ps(c.b2),
                 b3 = _mm_set1_ps(c.b3);
    __m128 p1[K], p2[K], p3[K];
    auto step = [&](int k, __m128 x) {
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, p1[k]), _mm_mul_ps(b2, p2[k])), _mm_mul_ps(b3, p3[k]));
        const __m128 v = _mm_add_ps(_mm_mul_ps(B, x), _mm_div_ps(sum, b0));
        p3[k] = p2[k];
        p2[k] = p1[k];
        p1[k] = v;
        return v;
    };

    // Causal pass over the extended line x[−m] … x[n+m−1], the three earlier values starting as
    // x[−m]; only the results from x[0] on are kept.
    const int start = MirrorIndex(-m, n);
    for (int k = 0; k < K; ++k)
        p1[k] = p2[k] = p3[k] = load(start, k);
    for (int i = -m; i < 0; ++i) {
        const int from = MirrorIndex(i, n);
        for (int k = 0; k < K; ++k)
            step(k, load(from, k));
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < K; ++k)
            buffer[static_cast<ptrdiff_t>(i) * K + k] = step(k, load(i, k));
    for (int i = n; i < n + m; ++i) {
        const int from = MirrorIndex(i, n);
        for (int k = 0; k < K; ++k)
            buffer[static_cast<ptrdiff_t>(i) * K + k] = step(k, load(from, k));
    }

    // Anti-causal pass from the end of the trailing extension down to sample 0, the three later
    // values starting as the causal result at that end.
    const __m128* w = buffer;
    for (int k = 0; k < K; ++k)
        p1[k] = p2[k] = p3[k] = w[static_cast<ptrdiff_t>(n + m - 1) * K + k];
    for (int i = n + m - 1; i >= n; --i)
        for (int k = 0; k < K; ++k)
            step(k, w[static_cast<ptrdiff_t>(i) * K + k]);
    for (int i = n - 1; i >= 0; --i)
        for (int k = 0; k < K; ++k)
            store(i, k, step(k, w[static_cast<ptrdiff_t>(i) * K + k]));
}

// Horizontal blur of one row of `width` pixels with `channels` interleaved floats each, four
// channels at a time. The buffer needs width + LineRoom vectors.
void BlurRow(float* row, int width, int channels, const GaussianCoefficients& c, __m128* buffer);

// Pixel columns per strip of the vertical blur for a block of this height and channel count: as
// many as keep the strip's causal results (height + trunc(σ) rows) within about 1 MB, at most 64
// (1 KB of a four-channel row), and a multiple of four pixels so that every strip but the last of
// a row is whole vectors. For the default block that is 64 pixels; strips of 16, whose results stay
// in a core's 512 KB second-level cache, were no faster on 15 threads (AMD EPYC) and made the
// per-pixel steps after the blur pay their per-row costs four times as often.
inline constexpr size_t kStripBytes = 1024 * 1024;
int StripPixels(int height, int channels, const GaussianCoefficients& c);
// Vectors per row of a strip of `pixels` pixels.
inline int StripVectors(int pixels, int channels) { return (pixels * channels + 3) / 4; }

// One thread's line buffer of 16-byte aligned vectors, grown on first use, so that a thread that
// gets no line of a pass allocates nothing for it.
class LineBuffer {
public:
    LineBuffer() = default;
    explicit LineBuffer(size_t vectors) : m_Vectors(vectors) {}
    __m128* Data() { return reinterpret_cast<__m128*>(m_Vectors.data()); }
    __m128* Data(size_t vectors)
    {
        if (m_Vectors.size() < vectors)
            m_Vectors.resize(vectors);
        return Data();
    }

private:
    struct alignas(16) Vector {
        float lanes[4];
    };
    std::vector<Vector> m_Vectors;
};

// One thread's buffers for the vertical blur of a strip, grown on first use.
struct StripBuffers {
    LineBuffer ring;   // the last four rows of each recursion
    LineBuffer causal; // the causal results of the whole extended strip
};

// Vertical blur of the floats firstFloat … firstFloat + floats − 1 of every row of `image` (whole
// pixels), each float its own line; the image is only read. The causal pass walks down the rows,
// reading each row's piece of the strip in one go (fetched a few rows ahead), and keeps its results
// in the buffer; the anti-causal pass walks back up and hands each row's results to
// emit(y, vectors), from the last row to the first. Lanes past `floats` in the last vector are
// computed from 0 and must be ignored. The same arithmetic in the same order as
// RecursiveGaussianLine, so every column gets the bits of that filter.
namespace detail {

// `Partial`: the strip ends in a vector of fewer than four floats, loaded and stored lane by lane.
template <bool Partial, class Emit>
void BlurColumnStrip(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c,
                     StripBuffers& buffers, Emit& emit)
{
    const int n = image.m_iHeight, m = c.m;
    const int full = floats / 4, part = floats % 4, V = full + (Partial ? 1 : 0);
    const ptrdiff_t stride = image.m_iStride;
    const float* const first = image.m_pData + firstFloat;
    auto row = [&](int y) { return first + static_cast<ptrdiff_t>(y) * stride; };
    auto load = [&](const float* p, int k) {
        return !Partial || k < full ? _mm_loadu_ps(p + 4 * k) : Lane<Vec4>::LoadFirst(p + 4 * k, part).v;
    };
    constexpr int kAhead = 8; // rows fetched ahead of the passes
    auto prefetch = [&](int y) {
        const char* p = reinterpret_cast<const char*>(row(y));
        for (int b = 0; b < 4 * floats; b += 64)
            _mm_prefetch(p + b, _MM_HINT_T0);
        _mm_prefetch(p + 4 * floats - 1, _MM_HINT_T0);
    };
    __m128* const ring = buffers.ring.Data(static_cast<size_t>(4) * V);
    __m128* const w = buffers.causal.Data(static_cast<size_t>(n + m) * V);
    const __m128 B = _mm_set1_ps(c.B), b0 = _mm_set1_ps(c.b0), b1 = _mm_set1_ps(c.b1), b2 = _mm_set1_ps(c.b2),
                 b3 = _mm_set1_ps(c.b3);
    auto slot = [&](int t) { return ring + static_cast<ptrdiff_t>(t & 3) * V; };
    // One step of all lines of the strip: slot t of the ring from sample x(k) and slots t−1 … t−3.
    auto step = [&](int t, auto&& x) {
        __m128* out = slot(t);
        const __m128 *p1 = slot(t - 1), *p2 = slot(t - 2), *p3 = slot(t - 3);
        for (int k = 0; k < V; ++k) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, p1[k]), _mm_mul_ps(b2, p2[k])),
                                          _mm_mul_ps(b3, p3[k]));
            out[k] = _mm_add_ps(_mm_mul_ps(B, x(k)), _mm_div_ps(sum, b0));
        }
        return out;
    };
    auto fill = [&](auto&& x) {
        for (int k = 0; k < V; ++k)
            ring[k] = ring[V + k] = ring[2 * V + k] = ring[3 * V + k] = x(k);
    };

    // Causal pass over x[−m] … x[n+m−1], the three earlier values starting as x[−m].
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
    for (int i = 0; i < n + m; ++i, ++t) {
        if (i + kAhead < n)
            prefetch(i + kAhead);
        const float* p = row(i < n ? i : MirrorIndex(i, n));
        const __m128* v = step(t, [&](int k) { return load(p, k); });
        std::copy(v, v + V, w + static_cast<ptrdiff_t>(i) * V);
    }

    // Anti-causal pass from the end of the trailing extension down to row 0, the three later values
    // starting as the causal result at that end.
    {
        const __m128* last = w + static_cast<ptrdiff_t>(n + m - 1) * V;
        fill([&](int k) { return last[k]; });
    }
    int u = 4;
    for (int i = n + m - 1; i >= n; --i, ++u) {
        const __m128* x = w + static_cast<ptrdiff_t>(i) * V;
        step(u, [&](int k) { return x[k]; });
    }
    for (int i = n - 1; i >= 0; --i, ++u) {
        const __m128* x = w + static_cast<ptrdiff_t>(i) * V;
        if (i >= kAhead) {
            const char* ahead = reinterpret_cast<const char*>(x - static_cast<ptrdiff_t>(kAhead) * V);
            for (int b = 0; b < 16 * V; b += 64)
                _mm_prefetch(ahead + b, _MM_HINT_T0);
        }
        emit(i, static_cast<const __m128*>(step(u, [&](int k) { return x[k]; })));
    }
}

} // namespace detail

template <class Emit>
void BlurColumnStrip(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c,
                     StripBuffers& buffers, Emit&& emit)
{
    if (image.m_iHeight <= 0 || floats <= 0)
        return;
    if (floats % 4 == 0)
        detail::BlurColumnStrip<false>(image, firstFloat, floats, c, buffers, emit);
    else
        detail::BlurColumnStrip<true>(image, firstFloat, floats, c, buffers, emit);
}

// The strip filter with its results stored back into the image: the vertical blur of pixel
// columns x0 … x1−1.
void BlurColumns(CImgF& image, int x0, int x1, const GaussianCoefficients& c, StripBuffers& buffers);

// The line filters on 256-bit vectors (LineFiltersAvx2.cpp), for a processor with AVX2: the same
// arithmetic in the same order on every lane, so every line gets the bits of the filters above.

// 32-byte aligned floats, grown on first use.
class WideBuffer {
public:
    float* Data(size_t floats)
    {
        const size_t vectors = (floats + 7) / 8;
        if (m_Vectors.size() < vectors)
            m_Vectors.resize(vectors);
        return m_Vectors.empty() ? nullptr : m_Vectors.front().lanes;
    }

private:
    struct alignas(32) Vector {
        float lanes[8];
    };
    std::vector<Vector> m_Vectors;
};

// Rows the wide horizontal blur takes at once: their lines run side by side, two rows' pixels to a
// vector, so that the recursion of one line waits less for the results of its previous step.
inline constexpr int kWideRows = 8;

// BlurRow of `count` rows (any number) of `width` pixels with `channels` interleaved floats each.
// The causal results are kept in the rows themselves, only the trailing extension in `buffer`.
void BlurRowsAvx2(float* const* rows, int count, int width, int channels, const GaussianCoefficients& c,
                  WideBuffer& buffer);

struct WideStripBuffers {
    WideBuffer ring;   // the last four rows of each recursion
    WideBuffer causal; // the causal results of the whole extended strip
};

// BlurColumnStrip with eight adjacent floats per vector: sink(context, y, values) gets each row's
// results, from the last row to the first, (floats + 7) / 8 × 8 floats of which those past
// `floats` must be ignored.
using StripRowSink = void (*)(void* context, int y, const float* values);
void BlurColumnStripAvx2(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c,
                         WideStripBuffers& buffers, StripRowSink sink, void* context);

template <class Emit>
void BlurColumnStripWide(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c,
                         WideStripBuffers& buffers, Emit&& emit)
{
    using EmitType = std::remove_reference_t<Emit>;
    BlurColumnStripAvx2(
        image, firstFloat, floats, c, buffers,
        [](void* context, int y, const float* values) { (*static_cast<EmitType*>(context))(y, values); },
        const_cast<void*>(static_cast<const void*>(&emit)));
}

} // namespace acutix
