// The recursive Gaussian of Young and van Vliet: a causal and an anti-causal third-order pass, so
// the cost per sample does not depend on σ. Lines are filtered in a buffer with room for the
// mirror extension at both ends and copied back. Every lane of a vector is an independent signal,
// so the same arithmetic serves a four-channel pixel, four channels of a wider pixel, or four
// adjacent columns; a pass gives the same bits whichever way its lines are grouped.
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

// Samples of room a line buffer keeps before the first and after the last sample.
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

// Filters K interleaved lines of n samples in place: sample i of vector k is line[i * K + k]. The
// caller fills samples 0 … n−1; samples −m … −1 and n … n+m−1 must be writable (the extension is
// filled here). K is 1, 2, 4, 8 or 16.
template <int K>
void RecursiveGaussianLine(__m128* line, int n, const GaussianCoefficients& c);

// Horizontal blur of one row of `width` pixels with `channels` interleaved floats each, four
// channels at a time. The buffer needs (width + 2 × LineRoom) vectors.
void BlurRow(float* row, int width, int channels, const GaussianCoefficients& c, __m128* buffer);

// Vertical blur of pixel columns x0 … x1−1 of the image, walking the rows so that each row's part
// of the group is read and written in one piece. At most kColumnGroupFloats floats per row; the
// buffer needs (height + 2 × LineRoom) × ColumnGroupVectors(...) vectors.
inline constexpr int kColumnGroupFloats = 64;
void BlurColumns(const CImgF& image, int x0, int x1, const GaussianCoefficients& c, __m128* buffer);

// Pixel columns per group for an image with this channel count (at least one).
int ColumnGroupPixels(int channels);
// Vectors a column group of the image occupies per row (the buffer's width).
int ColumnGroupVectors(int width, int channels);

// One thread's line buffer of 16-byte aligned vectors, zero at first.
class LineBuffer {
public:
    explicit LineBuffer(size_t vectors) : m_Vectors(vectors) {}
    __m128* Data() { return reinterpret_cast<__m128*>(m_Vectors.data()); }

private:
    struct alignas(16) Vector {
        float lanes[4];
    };
    std::vector<Vector> m_Vectors;
};

} // namespace acutix
