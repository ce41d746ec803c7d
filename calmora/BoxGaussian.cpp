// The initial blur: a Gaussian approximated by three box passes per axis, on a copy padded by
// edge replication so that the box sums near the copy's own edges never reach the interior.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "calmora/Blur.h"
#include "calmora/BlurLines.h"
#include "common/Assert.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

struct WidthPair {
    float sigma;
    float width;
};

// Sigmas must rise strictly from entry to entry: BoxGaussianWidth stops at the first one not below
// its request and divides by the difference of two neighbours.
constexpr WidthPair kWidthTable[] = {
    {0.0f, 1.0f},   {0.3f, 1.1f},   {0.5f, 1.2f},   {0.7f, 1.3f},    {0.8f, 1.4f},  {0.9f, 1.5f},
    {1.05f, 1.7f},  {1.1f, 1.8f},   {1.15f, 1.9f},  {1.2f, 2.0f},    {1.45f, 3.0f}, {2.6f, 5.0f},
    {5.15f, 10.0f}, {10.1f, 20.0f}, {15.2f, 30.0f}, {25.15f, 50.0f},
};
constexpr int kWidthPairs = sizeof kWidthTable / sizeof kWidthTable[0];

} // namespace

// Interpolates linearly between the two table entries around sigma. For sigma 2.0 the search stops
// at {2.6, 5}, with {1.45, 3} below it, and the result is (3 − 5) × (2 − 2.6) / (1.45 − 2.6) + 5,
// about 3.96.
float BoxGaussianWidth(float sigma)
{
    if (!std::isfinite(sigma))
        throw Exception(StringPrintf("BoxGaussian: invalid sigma %g", static_cast<double>(sigma)));
    // Starting at 1 guarantees a lower neighbour at k − 1, so a sigma of 0 or below uses the first
    // pair.
    int k = 1;
    while (k < kWidthPairs && !(kWidthTable[k].sigma >= sigma))
        ++k;
    if (k == kWidthPairs)
        k = kWidthPairs - 1; // extrapolate along the last pair
    const WidthPair lower = kWidthTable[k - 1], upper = kWidthTable[k];
    return (lower.width - upper.width) * (sigma - upper.sigma) / (lower.sigma - upper.sigma) + upper.width;
}

// Three passes run along each axis and one box reaches about half its width to either side, so
// three whole widths, rounded up, leave a margin. A width of 3.96 gives a pad of 12.
int BoxGaussianPad(float width)
{
    // The test comes before the conversion to int, and its negated form refuses NaN as well.
    if (!(width > 0.0f && width <= blur::kMaxBoxWidth))
        throw Exception(StringPrintf("BoxGaussian: box width %g is out of range", static_cast<double>(width)));
    return 3 * static_cast<int>(std::ceil(width));
}

void BoxGaussianResizePadded(const CImgF& image, CImgF& padded, int pad)
{
    CALMORA_ASSERT(pad >= 0);
    // Formed in 64 bits, because the padded size could overflow int before the limits below are
    // tested.
    const int64_t width = int64_t{image.m_iWidth} + 2 * int64_t{pad};
    const int64_t height = int64_t{image.m_iHeight} + 2 * int64_t{pad};
    const int64_t floatsPerRow = width * image.m_iChannels + 3;
    if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
        floatsPerRow > std::numeric_limits<int32_t>::max())
        throw Exception(StringPrintf("BoxGaussian: padded image of %lldx%lld pixels is too large",
                                     static_cast<long long>(width), static_cast<long long>(height)));
    padded.Resize(static_cast<int>(width), static_cast<int>(height), image.m_iChannels);
}

// firstRow and rowCount count rows of the padded copy. Each row depends on image alone, so
// separate row ranges can be filled independently. The image must not be empty, as there would be
// no edge pixel to repeat.
void BoxGaussianFillPadded(const CImgF& image, CImgF& padded, int pad, int firstRow, int rowCount)
{
    CALMORA_ASSERT(padded.m_iWidth == image.m_iWidth + 2 * pad && padded.m_iHeight == image.m_iHeight + 2 * pad);
    CALMORA_ASSERT(padded.m_iChannels == image.m_iChannels);
    CALMORA_ASSERT(firstRow >= 0 && rowCount >= 0 && rowCount <= padded.m_iHeight - firstRow);
    const int channels = image.m_iChannels;
    const size_t pixelBytes = sizeof(float) * static_cast<size_t>(channels);
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        // With pad 12 and 100 image rows, padded rows 0 to 12 read row 0 and padded row 115 reads
        // row 99.
        const float* source = image.Row(std::clamp(y - pad, 0, image.m_iHeight - 1));
        float* row = padded.Row(y);
        for (int x = 0; x < pad; ++x)
            std::memcpy(row + x * channels, source, pixelBytes);
        std::memcpy(row + pad * channels, source, pixelBytes * image.m_iWidth);
        const float* last = source + (image.m_iWidth - 1) * channels;
        for (int x = pad + image.m_iWidth; x < padded.m_iWidth; ++x)
            std::memcpy(row + x * channels, last, pixelBytes);
    }
}

// Here the row range counts rows of image, not of the padded copy as in BoxGaussianFillPadded.
void BoxGaussianCopyBack(const CImgF& padded, CImgF& image, int pad, int firstRow, int rowCount)
{
    CALMORA_ASSERT(padded.m_iWidth == image.m_iWidth + 2 * pad && padded.m_iHeight == image.m_iHeight + 2 * pad);
    CALMORA_ASSERT(padded.m_iChannels == image.m_iChannels);
    CALMORA_ASSERT(firstRow >= 0 && rowCount >= 0 && rowCount <= image.m_iHeight - firstRow);
    const size_t rowBytes = sizeof(float) * static_cast<size_t>(image.m_iWidth) * image.m_iChannels;
    for (int y = firstRow; y < firstRow + rowCount; ++y)
        std::memcpy(image.Row(y), padded.Row(y + pad) + pad * image.m_iChannels, rowBytes);
}

// The image is written in the last step alone, so a cancelled run leaves it unchanged.
void BoxGaussian(CImgF& image, const std::atomic<bool>& abort, float sigma, SimdPath simd)
{
    // Computed before the early return, so a sigma that is not finite throws even for an empty
    // image.
    const float width = BoxGaussianWidth(sigma);
    if (image.Empty() || !(sigma > 0.0f))
        return;
    const int pad = BoxGaussianPad(width);

    CImgF padded;
    BoxGaussianResizePadded(image, padded, pad);
    BoxGaussianFillPadded(image, padded, pad, 0, padded.m_iHeight);
    for (char axis : {'x', 'x', 'x', 'y', 'y', 'y'}) {
        BoxBlur(padded, axis, width, simd);
        if (abort.load()) {
            Log("cancelled\n");
            return;
        }
    }
    BoxGaussianCopyBack(padded, image, pad, 0, image.m_iHeight);
}

} // namespace calmora
