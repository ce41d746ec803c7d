// What the tests of every folder write again and again: the pseudo-random sequence of their noise,
// small deterministic images, copies and comparisons of images, and waiting for a run to end.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "common/CImg.h"

namespace testsupport {

// The linear congruential step behind every test's noise: the same sequence on every machine.
inline uint32_t NextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// Soft shading and a few hard edges under strong noise (σ about 17, 8-bit RGB): the kind of
// picture the noise suggestion is for, with flat enough areas for its estimate.
inline CImg NoisyShading(int width, int height)
{
    CImg image;
    image.Allocate(width, height, 1, 3);
    uint32_t state = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int k = 0; k < 4; ++k) {
                    state = state * 1664525u + 1013904223u;
                    sum += static_cast<int>(state >> 26); // 0 … 63
                }
                const int clean = 60 + 100 * x / width + 30 * c + ((x / 45 + y / 35) % 2 == 0 ? 50 : 0);
                image.Row(y)[x * 3 + c] = static_cast<uint8_t>(std::clamp(clean + sum - 126, 0, 255));
            }
    return image;
}

// Soft diagonal stripes, a few hard edges and a little noise, so that every filter pass has
// something to do; 8-bit samples, or 16-bit ones on the host's 0 … 32768 scale.
inline CImg Pattern(int width, int height, int channels, int bytes = 1)
{
    CImg image;
    image.Allocate(width, height, bytes, channels);
    const int top = bytes == 1 ? 255 : 32768;
    uint32_t state = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                NextRandom(state);
                double v = 0.5 + 0.3 * std::sin((x + 2 * y) * 0.3 + c) + ((x / 7 + y / 5 + c) % 3 == 0 ? 0.15 : -0.1);
                v += ((state >> 24) - 128) / 2000.0;
                const int s = static_cast<int>(std::clamp(v, 0.0, 1.0) * top + 0.5);
                if (bytes == 1)
                    image.Row(y)[x * channels + c] = static_cast<uint8_t>(s);
                else
                    reinterpret_cast<uint16_t*>(image.Row(y))[x * channels + c] = static_cast<uint16_t>(s);
            }
        }
    }
    return image;
}

// A copy with storage of its own (an empty image gives an empty copy).
inline CImg Copy(const CImg& image)
{
    CImg copy;
    copy.AllocateLike(image);
    for (int y = 0; y < image.m_iHeight; ++y)
        std::memcpy(copy.Row(y), image.Row(y), static_cast<size_t>(image.RowBytes()));
    return copy;
}

// Same size, format and sample bytes (row padding aside).
inline bool SameBytes(const CImg& a, const CImg& b)
{
    if (a.m_iWidth != b.m_iWidth || a.m_iHeight != b.m_iHeight || a.m_iChannels != b.m_iChannels ||
        a.m_iBytesPerSample != b.m_iBytesPerSample)
        return false;
    for (int y = 0; y < a.m_iHeight; ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.RowBytes())) != 0)
            return false;
    return true;
}

// Polls the algorithm's IsRunning until it answers false; false when that takes longer than the
// time-out (a run that hangs fails its test instead of stalling the suite).
template <class Algorithm>
bool WaitForEnd(Algorithm& algorithm, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (algorithm.IsRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
