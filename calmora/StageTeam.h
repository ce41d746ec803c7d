// StageTeam: what a stage shared among the threads of a run needs from the runner: a barrier, the
// row dispenser, the abort flag and the progress counter. Every thread of the team calls a stage
// with its own team object; the leader (thread 0) does the stage's serial parts and resets the
// dispenser, always between two Sync calls. SoloTeam runs a stage on the calling thread alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "algorithm/RowDispenser.h"
#include "common/Diagnostics.h"

namespace calmora {

class StageTeam {
public:
    virtual ~StageTeam() = default;
    virtual bool Leader() const = 0;
    // Barrier of every thread of the team; may throw AbortedException when the run is aborted.
    virtual void Sync() = 0;
    virtual bool Aborted() const = 0;
    virtual RowDispenser& Rows() = 0;
    virtual void AddProgress(uint32_t n) = 0;

    // Sync; the leader resets the dispenser to limit; Sync.
    void ResetRows(int32_t limit)
    {
        Sync();
        if (Leader())
            Rows().Reset(limit);
        Sync();
    }
};

enum class OnAbort { Stop, Finish };

// Every thread calls this: lines [0, lines) are shared out in chunks; work(first, count) runs for
// each chunk this thread takes. Ends with a Sync, so the whole pass is done when it returns. A copy
// that must land whole (a write-back) passes OnAbort::Finish and is never cut short.
template <class Work>
void SharedLines(StageTeam& team, int lines, int chunk, Work&& work, OnAbort onAbort = OnAbort::Stop)
{
    team.ResetRows((lines + chunk - 1) / chunk);
    int32_t c;
    while (team.Rows().Take(c)) {
        if (onAbort == OnAbort::Stop && team.Aborted()) {
            if (team.Leader())
                Log("cancelled\n");
            break;
        }
        const int first = c * chunk;
        work(first, std::min(chunk, lines - first));
    }
    team.Sync();
}

// Every thread calls this: it takes rows of a stage whose every row counts one progress step,
// until none is left or the run is aborted ("cancelled\n"); rowWork(y) answers false on abort.
// Rows come in runs of neighbours, since a row's work often reads the rows around it.
template <class RowWork>
void ForEachRow(StageTeam& team, RowWork&& rowWork)
{
    int32_t first, count;
    while (team.Rows().TakeRun(first, count)) {
        for (int32_t y = first; y < first + count; ++y) {
            bool aborted = team.Aborted();
            if (!aborted) {
                team.AddProgress(1);
                aborted = !rowWork(y);
            }
            if (aborted) {
                Log("cancelled\n");
                return;
            }
        }
    }
}

class SoloTeam final : public StageTeam {
public:
    bool Leader() const override { return true; }
    void Sync() override {}
    bool Aborted() const override { return m_bAbort.load(std::memory_order_relaxed); }
    RowDispenser& Rows() override { return m_Rows; }
    void AddProgress(uint32_t n) override { m_iProgress += n; }

    void SetAbort(bool abort) { m_bAbort.store(abort); }
    uint32_t Progress() const { return m_iProgress; }

private:
    std::atomic<bool> m_bAbort{false};
    RowDispenser m_Rows;
    uint32_t m_iProgress = 0;
};

} // namespace calmora
