// Helpers shared by the benchmark programs: the median of repeated timings and the result
// fingerprint.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithm/RunEndLatch.h"

#include "common/CImg.h"
#include "common/Helpers.h"

template <class F>
double MedianSeconds(int repeats, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = SecondsNow();
        f();
        times.push_back(SecondsNow() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// FNV-1a over the bytes of an image: shows whether a change meant only for speed kept the result.
inline uint64_t Fingerprint(const CImg& image)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < image.ByteCount(); ++i)
        hash = (hash ^ image.m_pData[i]) * 1099511628211ull;
    return hash;
}
