// A word that threads sleep on until it changes, and that wakes every sleeper at once: the system's
// wait on an address (a futex on Linux, WaitOnAddress on Windows). libstdc++'s std::atomic wait is
// the futex on Linux, but elsewhere a pool of waiters that can miss a wake-up (GCC 12), so this
// seam has a Windows implementation of its own. All operations are sequentially consistent.
#pragma once

#include <atomic>
#include <cstdint>

class WakeWord {
public:
    uint32_t Load() const { return m_iValue.load(); }
    void Increment() { m_iValue.fetch_add(1); }
    // Returns once the word no longer holds seen (it may also return early: check and wait again).
    void Wait(uint32_t seen);
    void NotifyAll();

private:
    std::atomic<uint32_t> m_iValue{0};
};
