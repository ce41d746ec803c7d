// The runner's wait primitive: the standard condition variable, bound to the runner's mutex.
// Every change another thread may wait for is followed by Broadcast (notify_all); there is no
// single-waiter signal.
#pragma once

#include <condition_variable>
#include <mutex>

class ConditionVariable {
public:
    // Called with the lock held; returns with it held again.
    void Wait(std::unique_lock<std::mutex>& lock) { m_Cv.wait(lock); }
    void Broadcast() { m_Cv.notify_all(); }

private:
    std::condition_variable m_Cv;
};
