#include "acutix/RecursiveGaussianLine.h"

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

template <int K>
void RecursiveGaussianLine(__m128* line, int n, const GaussianCoefficients& c)
{
    const int m = c.m;
    for (int j = 0; j < m; ++j) {
        const int before = -1 - j, after = n + j;
        const int from = MirrorIndex(before, n), to = MirrorIndex(after, n);
        for (int k = 0; k < K; ++k) {
            line[before * K + k] = line[from * K + k];
            line[after * K + k] = line[to * K + k];
        }
    }

    const __m128 B = _mm_set1_ps(c.B), b0 = _mm_set1_ps(c.b0), b1 = _mm_set1_ps(c.b1), b2 = _mm_set1_ps(c.b2),
                 b3 = _mm_set1_ps(c.b3);
    __m128 p1[K], p2[K], p3[K];

    // Causal pass over the whole extended line, the three earlier values starting as its first sample.
    __m128* first = line - static_cast<ptrdiff_t>(m) * K;
    for (int k = 0; k < K; ++k)
        p1[k] = p2[k] = p3[k] = first[k];
    const int total = n + 2 * m;
    for (int i = 0; i < total; ++i) {
        __m128* s = first + static_cast<ptrdiff_t>(i) * K;
        for (int k = 0; k < K; ++k) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, p1[k]), _mm_mul_ps(b2, p2[k])), _mm_mul_ps(b3, p3[k]));
            const __m128 w = _mm_add_ps(_mm_mul_ps(B, s[k]), _mm_div_ps(sum, b0));
            s[k] = w;
            p3[k] = p2[k];
            p2[k] = p1[k];
            p1[k] = w;
        }
    }

    // Anti-causal pass from the end of the trailing extension down to sample 0, the three later
    // values starting as the causal result at that end.
    __m128* last = line + static_cast<ptrdiff_t>(n + m - 1) * K;
    for (int k = 0; k < K; ++k)
        p1[k] = p2[k] = p3[k] = last[k];
    for (int i = n + m - 1; i >= 0; --i) {
        __m128* s = line + static_cast<ptrdiff_t>(i) * K;
        for (int k = 0; k < K; ++k) {
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, p1[k]), _mm_mul_ps(b2, p2[k])), _mm_mul_ps(b3, p3[k]));
            const __m128 y = _mm_add_ps(_mm_mul_ps(B, s[k]), _mm_div_ps(sum, b0));
            s[k] = y;
            p3[k] = p2[k];
            p2[k] = p1[k];
            p1[k] = y;
        }
    }
}

template void RecursiveGaussianLine<1>(__m128*, int, const GaussianCoefficients&);
template void RecursiveGaussianLine<2>(__m128*, int, const GaussianCoefficients&);
template void RecursiveGaussianLine<4>(__m128*, int, const GaussianCoefficients&);
template void RecursiveGaussianLine<8>(__m128*, int, const GaussianCoefficients&);
template void RecursiveGaussianLine<16>(__m128*, int, const GaussianCoefficients&);

namespace {

// Four floats, or fewer with the missing lanes zero (those lanes are filtered and dropped).
inline __m128 LoadLanes(const float* p, int lanes)
{
    if (lanes >= 4)
        return _mm_loadu_ps(p);
    alignas(16) float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::copy(p, p + lanes, v);
    return _mm_load_ps(v);
}

inline void StoreLanes(float* p, __m128 value, int lanes)
{
    if (lanes >= 4) {
        _mm_storeu_ps(p, value);
        return;
    }
    alignas(16) float v[4];
    _mm_store_ps(v, value);
    std::copy(v, v + lanes, p);
}

template <int K>
void BlurColumnChunk(const CImgF& image, int firstFloat, int floats, const GaussianCoefficients& c, __m128* buffer)
{
    const int n = image.m_iHeight;
    __m128* line = buffer + static_cast<ptrdiff_t>(LineRoom(c)) * K;
    for (int y = 0; y < n; ++y) {
        const float* src = image.Row(y) + firstFloat;
        __m128* dst = line + static_cast<ptrdiff_t>(y) * K;
        for (int k = 0; k < K; ++k)
            dst[k] = LoadLanes(src + 4 * k, floats - 4 * k);
    }
    RecursiveGaussianLine<K>(line, n, c);
    for (int y = 0; y < n; ++y) {
        float* dst = image.Row(y) + firstFloat;
        const __m128* src = line + static_cast<ptrdiff_t>(y) * K;
        for (int k = 0; k < K; ++k)
            StoreLanes(dst + 4 * k, src[k], floats - 4 * k);
    }
}

} // namespace

void BlurRow(float* row, int width, int channels, const GaussianCoefficients& c, __m128* buffer)
{
    __m128* line = buffer + LineRoom(c);
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int lanes = std::min(4, channels - c0);
        for (int x = 0; x < width; ++x)
            line[x] = LoadLanes(row + static_cast<ptrdiff_t>(x) * channels + c0, lanes);
        RecursiveGaussianLine<1>(line, width, c);
        for (int x = 0; x < width; ++x)
            StoreLanes(row + static_cast<ptrdiff_t>(x) * channels + c0, line[x], lanes);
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
    // The group is cut into chunks of 16, 8, 4, 2 and 1 vectors, each filtered as one set of lines.
    for (int v = 0; v < vectors;) {
        const int left = vectors - v;
        const int f = first + 4 * v;
        const int rest = floats - 4 * v;
        if (left >= 16) {
            BlurColumnChunk<16>(image, f, std::min(rest, 64), c, buffer);
            v += 16;
        } else if (left >= 8) {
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
