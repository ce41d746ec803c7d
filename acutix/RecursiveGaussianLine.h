// The recursive Gaussian of Young and van Vliet: a causal and an anti-causal third-order pass, so
// the cost per sample does not depend on σ. Each line is extended by mirroring at both ends; the
// causal results go into a line buffer with room for the trailing extension, and the anti-causal
// pass reads them back and writes the line. Every lane of a vector is an independent signal, so
// the same arithmetic serves a four-channel pixel, four channels of a wider pixel, or four
// adjacent columns: a pass gives the same bits whichever way its lines are grouped.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <vector>

class CImgF;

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

// Vertical blur of pixel columns x0 … x1−1 of the image, walking the rows so that each row's part
// of the group is read and written in one piece. A group has at most kColumnGroupFloats floats
// per row (ColumnGroupPixels); the buffer needs (2 × height + LineRoom) × ColumnGroupVectors
// vectors. 32 floats keep that buffer within a core's second-level cache for the default block
// size, which is what makes the pass scale with threads: with 64 or 128 floats it was 1.5 to 2
// times slower on 15 threads (6000-pixel rows, AMD EPYC, 512 KB L2 per core).
inline constexpr int kColumnGroupFloats = 32;
void BlurColumns(const CImgF& image, int x0, int x1, const GaussianCoefficients& c, __m128* buffer);

// Pixel columns per group for an image with this channel count (at least one).
int ColumnGroupPixels(int channels);
// Vectors per row of the largest column group of an image this wide.
int ColumnGroupVectors(int width, int channels);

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

} // namespace acutix
