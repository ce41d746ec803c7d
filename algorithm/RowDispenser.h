// Shares the rows of an image among the threads of a run without a lock: every thread repeats Take
// and works on the row it was given until Take answers false.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

class RowDispenser {
public:
    // Called by one thread between two barriers.
    void Reset(int32_t limit)
    {
        m_iLimit.store(limit, std::memory_order_relaxed);
        m_iNext.exchange(0);
    }
    bool Take(int32_t& row)
    {
        row = m_iNext.fetch_add(1);
        return row < m_iLimit.load(std::memory_order_relaxed);
    }

    // Takes a run of up to maxCount consecutive rows: a part of the rows left, so runs shrink as
    // the rows run out and the threads still end together. A thread that keeps to neighbouring
    // rows finds the image around them in its own cache. Not to be mixed with Take in one stage.
    bool TakeRun(int32_t& first, int32_t& count, int32_t parts = 32, int32_t maxCount = 16)
    {
        const int32_t limit = m_iLimit.load(std::memory_order_relaxed);
        int32_t next = m_iNext.load(std::memory_order_relaxed);
        for (;;) {
            if (next >= limit)
                return false;
            const int32_t n = std::clamp((limit - next) / parts, 1, maxCount);
            if (m_iNext.compare_exchange_weak(next, next + n)) {
                first = next;
                count = n;
                return true;
            }
        }
    }

private:
    std::atomic<int32_t> m_iLimit{0};
    std::atomic<int32_t> m_iNext{0};
};
