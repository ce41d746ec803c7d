// A ReadNotifier callback that counts its notifications, and a counter a test waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/ReadNotifier.h"

struct Counter {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;

    bool WaitFor(int n, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] { return count >= n; });
    }
    int Count()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

class CountingCallback : public ReadNotifier::Callback {
public:
    explicit CountingCallback(Counter& counter) : m_Counter(counter) {}
    void ReadNotification(ReadNotifier&) override
    {
        std::lock_guard lock(m_Counter.mutex);
        ++m_Counter.count;
        m_Counter.cv.notify_all();
    }

private:
    Counter& m_Counter;
};
