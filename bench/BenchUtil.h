// Helpers shared by the benchmark programs: the median of repeated timings, and the callback that
// lets a benchmark wait for a run to finish.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "algorithm/Runner.h"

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

// Set by the run's thread 0 when the run ends; Wait blocks until then and re-arms for the next run.
class RunFinished : public AlgorithmCallbacks {
public:
    void Finished() override
    {
        std::lock_guard lock(m_Mutex);
        m_bDone = true;
        m_Cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_Mutex);
        m_Cv.wait(lock, [this] { return m_bDone; });
        m_bDone = false;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bDone = false;
};
