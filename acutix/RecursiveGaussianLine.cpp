#include "acutix/RecursiveGaussianLine.h"

#include "acutix/Lanes.h"

#include <algorithm>
#include <cmath>

#include "common/Assert.h"
#include "common/CImgF.h"

namespace acutix {

GaussianCoefficients MakeGaussianCoefficients(float sigma)
{
    CALMORA_ASSERT(sigma > 0.0f && std::isfinite(sigma));
    const float q = sigma >= 2.5f ? 0.98711f * sigma - 0.96330f
                                  : 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
    const float q2 = q * q;
    const float q3 = q2 * q;
    GaussianCoefficients c;
    c.b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
    c.b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
    c.b2 = -(1.4281f * q2 + 1.26661f * q3);
    c.b3 = 0.422205f * q3;
    c.B = 1.0f - (c.b1 + c.b2 + c.b3) / c.b0;
    c.m = static_cast<int>(sigma);
    return c;
}

namespace {

// The group's part of every row is first copied into the buffer in one tight loop (many rows in
// flight at once; the rows lie a whole image row apart), filtered there, and copied back.
template <int K>
void BlurColumnChunk(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c, __m128* buffer)
{
    const int n = image.m_iHeight;
    __m128* copy = buffer;
    __m128* causal = buffer + static_cast<ptrdiff_t>(n) * K;
    for (int y = 0; y < n; ++y) {
        const float* src = image.Row(y) + firstFloat;
        for (int k = 0; k < K; ++k)
            copy[static_cast<ptrdiff_t>(y) * K + k] = LoadLanes(src + 4 * k, floats - 4 * k);
    }
    RecursiveGaussianLine<K>(
        n, c, causal, [&](int y, int k) { return copy[static_cast<ptrdiff_t>(y) * K + k]; },
        [&](int y, int k, __m128 v) { copy[static_cast<ptrdiff_t>(y) * K + k] = v; });
    for (int y = 0; y < n; ++y) {
        float* dst = image.Row(y) + firstFloat;
        for (int k = 0; k < K; ++k)
            StoreLanes(dst + 4 * k, copy[static_cast<ptrdiff_t>(y) * K + k], floats - 4 * k);
    }
}

} // namespace

void BlurRow(float* row, int width, int channels, const GaussianCoefficients& c, __m128* buffer)
{
    if (channels == 4) {
        RecursiveGaussianLine<1>(
            width, c, buffer, [&](int x, int) { return _mm_loadu_ps(row + 4 * static_cast<ptrdiff_t>(x)); },
            [&](int x, int, __m128 v) { _mm_storeu_ps(row + 4 * static_cast<ptrdiff_t>(x), v); });
        return;
    }
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int lanes = std::min(4, channels - c0);
        float* first = row + c0;
        RecursiveGaussianLine<1>(
            width, c, buffer,
            [&](int x, int) { return LoadLanes(first + static_cast<ptrdiff_t>(x) * channels, lanes); },
            [&](int x, int, __m128 v) { StoreLanes(first + static_cast<ptrdiff_t>(x) * channels, v, lanes); });
    }
}

int ColumnGroupPixels(int channels) { return std::max(1, kColumnGroupFloats / std::max(1, channels)); }

int ColumnGroupVectors(int width, int channels)
{
    const int pixels = std::min(width, ColumnGroupPixels(channels));
    return (pixels * channels + 3) / 4;
}

void BlurColumns(const CImgF& image, int x0, int x1, const GaussianCoefficients& c, __m128* buffer)
{
    const int channels = image.m_iChannels;
    const int first = x0 * channels;
    const int floats = (x1 - x0) * channels;
    const int vectors = (floats + 3) / 4;
    CALMORA_ASSERT(vectors <= kColumnGroupFloats / 4);
    // The group is cut into chunks of 8, 4, 2 and 1 vectors, each filtered as one set of lines.
    for (int v = 0; v < vectors;) {
        const int left = vectors - v;
        const int f = first + 4 * v;
        const int rest = floats - 4 * v;
        if (left >= 8) {
            BlurColumnChunk<8>(image, f, std::min(rest, 32), c, buffer);
            v += 8;
        } else if (left >= 4) {
            BlurColumnChunk<4>(image, f, std::min(rest, 16), c, buffer);
            v += 4;
        } else if (left >= 2) {
            BlurColumnChunk<2>(image, f, std::min(rest, 8), c, buffer);
            v += 2;
        } else {
            BlurColumnChunk<1>(image, f, rest, c, buffer);
            v += 1;
        }
    }
}

} // namespace acutix
