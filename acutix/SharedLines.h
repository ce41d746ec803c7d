// One pass over the lines of a block, shared by every thread of the run. Thread 0 resets the
// runner's RowDispenser between two barriers; each thread then takes lines until none is left, and
// a last barrier ends the pass, so the next pass sees all of this one's results. Which thread
// takes which line does not change any value, so the result is the same for any thread count.
//
// Threading contract: every thread of the run makes the same Run calls in the same order. A
// cancellation or another thread's failure leaves Run by AbortedException (from a barrier).
#pragma once

#include <cstdint>

#include "algorithm/Runner.h"

namespace acutix {

class SharedLines {
public:
    SharedLines(Runner& runner, int iThread) : m_Runner(runner), m_iThread(iThread) {}

    int Thread() const { return m_iThread; }

    // Calls line(index) for every index in 0 … lines−1, each on one thread. A checked pass looks at
    // the abort flag before each line and stops taking lines once it is set; after each line it
    // adds the line's result (its number of progress steps) to the progress counter.
    template <class Fn>
    void Run(int32_t lines, bool checked, Fn&& line)
    {
        m_bCutShort = true;
        if (m_iThread == 0)
            m_Runner.Rows().Reset(lines);
        m_Runner.Sync();
        bool cut = false;
        int32_t i;
        while (m_Runner.Rows().Take(i)) {
            if (checked && m_Runner.Aborted()) {
                cut = true;
                break;
            }
            const uint32_t steps = line(i);
            if (checked)
                m_Runner.AddProgress(steps);
        }
        m_bCutShort = cut;
        m_Runner.Sync();
    }

    // After Run has thrown: whether this thread saw the pass stop before its lines were done (the
    // first barrier threw, or the abort flag stopped this thread's lines).
    bool CutShort() const { return m_bCutShort; }

private:
    Runner& m_Runner;
    const int m_iThread;
    bool m_bCutShort = false;
};

} // namespace acutix
