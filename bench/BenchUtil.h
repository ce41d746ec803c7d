// Helpers shared by the benchmark programs: the median of repeated timings.
#pragma once

#include <algorithm>
#include <vector>

#include "algorithm/RunEndLatch.h"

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
