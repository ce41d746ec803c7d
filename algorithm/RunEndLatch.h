// Lets a caller wait for a run of the runner to end: set by thread 0's Finished, re-armed by each
// wait for the next run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "algorithm/Runner.h"

class RunEndLatch : public AlgorithmCallbacks {
public:
    void Finished() override
    {
        std::lock_guard lock(m_Mutex);
        m_bEnded = true;
        m_Cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_Mutex);
        m_Cv.wait(lock, [this] { return m_bEnded; });
        m_bEnded = false;
    }
    // False when the run did not end within the time.
    bool Wait(int milliseconds)
    {
        std::unique_lock lock(m_Mutex);
        const bool ended = m_Cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bEnded; });
        m_bEnded = false;
        return ended;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bEnded = false;
};
