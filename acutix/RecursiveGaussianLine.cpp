/*
 * Derives the filter coefficients from sigma and applies the line filter to rows and to strips of
 * columns, in place. Pixels are handled as vectors of four floats, with a partial vector for
 * leftover channels or columns. Working in place is possible because the causal pass has read the
 * whole line into the caller's buffer before the first result is stored.
 */
#include "acutix/RecursiveGaussianLine.h"

#include "common/Lanes.h"

#include <algorithm>
#include <cmath>

#include "common/Assert.h"
#include "common/CImgF.h"

namespace acutix {

GaussianCoefficients MakeGaussianCoefficients(float sigma)
{
    CALMORA_ASSERT(sigma > 0.0f && std::isfinite(sigma));
    // The square root would turn negative above a sigma of about 3.72; this branch ends at 2.5,
    // where its argument is still about 0.33.
    const float q = sigma >= 2.5f ? 0.98711f * sigma - 0.96330f
                                  : 3.97156f - 4.14554f * std::sqrt(1.0f - 0.26891f * sigma);
    const float q2 = q * q;
    const float q3 = q2 * q;
    GaussianCoefficients c;
    c.b0 = 1.57825f + 2.44413f * q + 1.4281f * q2 + 0.422205f * q3;
    c.b1 = 2.44413f * q + 2.85619f * q2 + 1.26661f * q3;
    c.b2 = -(1.4281f * q2 + 1.26661f * q3);
    c.b3 = 0.422205f * q3;
    // Makes B + (b1 + b2 + b3) / b0 equal 1, so a constant line keeps its value.
    c.B = 1.0f - (c.b1 + c.b2 + c.b3) / c.b0;
    c.m = static_cast<int>(sigma);
    return c;
}

void BlurRow(float* row, int width, int channels, const GaussianCoefficients& c, __m128* buffer)
{
    if (channels == 4) {
        RecursiveGaussianLine<1>(
            width, c, buffer, [&](int x, int) { return _mm_loadu_ps(row + 4 * static_cast<ptrdiff_t>(x)); },
            [&](int x, int, __m128 v) { _mm_storeu_ps(row + 4 * static_cast<ptrdiff_t>(x), v); });
        return;
    }
    // Five channels, for example, take one pass with four lanes and one with a single lane;
    // storing four there would overwrite the next pixel.
    for (int c0 = 0; c0 < channels; c0 += 4) {
        const int lanes = std::min(4, channels - c0);
        float* first = row + c0;
        RecursiveGaussianLine<1>(
            width, c, buffer,
            [&](int x, int) { return Lane<Vec4>::LoadFirst(first + static_cast<ptrdiff_t>(x) * channels, lanes).v; },
            [&](int x, int, __m128 v) {
                Lane<Vec4>::StoreFirst(first + static_cast<ptrdiff_t>(x) * channels, {v}, lanes);
            });
    }
}

int StripPixels(int height, int channels, const GaussianCoefficients& c)
{
    // With height 4000, m = 5 and four channels, a row of vectors takes 64080 bytes, so 16 vectors
    // fit, which is 64 floats or 16 pixels.
    const size_t rowBytes = 16 * (static_cast<size_t>(std::max(1, height)) + c.m);
    const size_t floats = 4 * std::max<size_t>(1, kStripBytes / rowBytes);
    const int pixels = static_cast<int>(std::min<size_t>(64, floats / std::max(1, channels))) & ~3;
    return std::max(4, pixels);
}

void BlurColumns(CImgF& image, int x0, int x1, const GaussianCoefficients& c, StripBuffers& buffers)
{
    const int channels = image.m_iChannels;
    const int floats = (x1 - x0) * channels;
    const int full = floats / 4, part = floats % 4;
    float* const first = image.m_pData + x0 * channels;
    BlurColumnStrip(image, x0 * channels, floats, c, buffers, [&](int y, const __m128* values) {
        float* p = first + static_cast<ptrdiff_t>(y) * image.m_iStride;
        for (int k = 0; k < full; ++k)
            _mm_storeu_ps(p + 4 * k, values[k]);
        // The spare lanes lie beyond x1, so a full store would damage samples outside this strip.
        if (part != 0)
            Lane<Vec4>::StoreFirst(p + 4 * full, {values[full]}, part);
    });
}

} // namespace acutix
