// Small deterministic float images for the blur tests and a value-by-value comparison that
// ignores the padding floats at the row ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/CImgF.h"
#include "support/TestImages.h"

namespace calmora::testing_images {

// Values 0 … 255 from a fixed pseudo-random sequence (same for every run).
inline CImgF Noise(int width, int height, int channels, uint32_t seed = 1)
{
    CImgF image;
    image.Resize(width, height, channels);
    image.Fill(-1.0f); // padding floats must not matter
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * channels; ++i) {
            image.Row(y)[i] = static_cast<float>(testsupport::NextRandom(state) >> 8) * (255.0f / 16777216.0f);
        }
    return image;
}

// Same values with a row stride of width × channels + 1 floats.
inline CImgF WithOddStride(const CImgF& image, std::vector<float>& storage)
{
    const int rowFloats = image.m_iWidth * image.m_iChannels;
    const int stride = rowFloats + 1;
    storage.assign(static_cast<size_t>(stride) * image.m_iHeight + 1, -1.0f);
    CImgF odd;
    odd.Wrap(storage.data() + 1, image.m_iWidth, image.m_iHeight, image.m_iChannels, stride); // not 16-byte aligned
    for (int y = 0; y < image.m_iHeight; ++y)
        std::memcpy(odd.Row(y), image.Row(y), sizeof(float) * rowFloats);
    return odd;
}

// Bit-identical values (tolerance 0), reporting the first difference.
inline ::testing::AssertionResult SameBits(const CImgF& a, const CImgF& b)
{
    if (a.m_iWidth != b.m_iWidth || a.m_iHeight != b.m_iHeight || a.m_iChannels != b.m_iChannels)
        return ::testing::AssertionFailure() << "different shapes";
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int i = 0; i < a.m_iWidth * a.m_iChannels; ++i)
            if (std::memcmp(&a.Row(y)[i], &b.Row(y)[i], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << "pixel (" << i / a.m_iChannels << ", " << y << ") channel " << i % a.m_iChannels << ": "
                       << a.Row(y)[i] << " vs " << b.Row(y)[i];
    return ::testing::AssertionSuccess();
}

inline CImgF Transposed(const CImgF& image)
{
    CImgF t;
    t.Resize(image.m_iHeight, image.m_iWidth, image.m_iChannels);
    for (int y = 0; y < image.m_iHeight; ++y)
        for (int x = 0; x < image.m_iWidth; ++x)
            for (int c = 0; c < image.m_iChannels; ++c)
                t.At(y, x, c) = image.At(x, y, c);
    return t;
}

inline CImgF Channel(const CImgF& image, int c)
{
    CImgF one;
    one.Resize(image.m_iWidth, image.m_iHeight, 1);
    for (int y = 0; y < image.m_iHeight; ++y)
        for (int x = 0; x < image.m_iWidth; ++x)
            one.At(x, y, 0) = image.At(x, y, c);
    return one;
}

inline float MaxDifference(const CImgF& a, const CImgF& b)
{
    float largest = 0.0f;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int i = 0; i < a.m_iWidth * a.m_iChannels; ++i)
            largest = std::max(largest, std::abs(a.Row(y)[i] - b.Row(y)[i]));
    return largest;
}

} // namespace calmora::testing_images
