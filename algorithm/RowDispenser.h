// Shares the rows of an image among the threads of a run without a lock: every thread repeats Take
// and works on the row it was given until Take answers false.
#pragma once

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

private:
    std::atomic<int32_t> m_iLimit{0};
    std::atomic<int32_t> m_iNext{0};
};
