// Running the smoothing algorithm to its end in a test, and small image fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "algorithm/RunEndLatch.h"
#include "calmora/SmoothingKernel.h"
#include "common/CImg.h"
#include "support/TestImages.h"

namespace calmora::test {

// An algorithm with default parameters and a run-end listener.
struct Smoother {
    Smoother()
    {
        auto end = std::make_unique<RunEndLatch>();
        pEnd = end.get();
        algorithm.SetCallbacks(std::move(end));
        algorithm.m_Settings.gpu = 0;
        algorithm.m_iPixelsPerThread = 0; // the threads asked for, on small images too
    }
    // Runs over image (in place) with mask (may be empty); answers the error text ("" on success).
    std::string Run(CImg& image, const CImg* mask = nullptr, int threads = 1)
    {
        algorithm.m_Settings.threads = threads;
        algorithm.SetImage(image);
        CImg none;
        algorithm.SetMask(mask ? *mask : none);
        algorithm.Run();
        if (!pEnd->Wait(120000))
            return "the run did not end";
        while (algorithm.IsRunning())
            std::this_thread::yield();
        std::string error;
        algorithm.GetError(error);
        return error;
    }

    Algorithm algorithm;
    RunEndLatch* pEnd = nullptr;
};

// width × height, `channels` 8-bit channels, value(x, y, c) for each sample.
inline CImg MakeImage(int width, int height, int channels, const std::function<int(int, int, int)>& value)
{
    CImg image;
    image.Allocate(width, height, 1, channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                image.Row(y)[x * channels + c] = static_cast<uint8_t>(value(x, y, c));
    return image;
}

// Deterministic noisy test picture: a bright disc and a dark bar on a gradient, with noise.
inline CImg MakeNoisyPicture(int width, int height, int channels, uint32_t seed = 1)
{
    return MakeImage(width, height, channels, [&seed, width, height](int x, int y, int c) {
        testsupport::NextRandom(seed);
        const int noise = static_cast<int>((seed >> 24) % 41) - 20;
        const int dx = x - width / 3, dy = y - height / 2;
        int base = 40 + 120 * x / width + 10 * c;
        if (dx * dx + dy * dy < width * height / 16)
            base = 210;
        if (x > 2 * width / 3 && y > height / 4 && y < height / 2)
            base = 25;
        return std::clamp(base + noise, 0, 255);
    });
}

using testsupport::Copy;

// Largest absolute difference of two 8-bit images of one format.
inline int MaxDifference(const CImg& a, const CImg& b)
{
    int m = 0;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int i = 0; i < a.RowBytes(); ++i)
            m = std::max(m, std::abs(a.Row(y)[i] - b.Row(y)[i]));
    return m;
}

inline bool Equal(const CImg& a, const CImg& b)
{
    return a.m_iWidth == b.m_iWidth && a.m_iHeight == b.m_iHeight && MaxDifference(a, b) == 0;
}

} // namespace calmora::test
