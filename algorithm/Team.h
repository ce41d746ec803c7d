// Team: what a pass shared among the threads of a run needs: a barrier, the row dispenser, the
// abort flag and the progress counter. Every thread of a run calls a pass with its own team object
// and makes the same pass calls in the same order; the leader (thread 0) does the serial parts.
// RunnerTeam (algorithm/RunnerTeam.h) is the runner seen by one of its threads; SoloTeam runs a
// pass on the calling thread alone, which is how the stages are tested one by one.
//
// The dispenser is reset only in ResetRows, by the leader, between two barriers: no thread is
// still taking rows of the previous pass, and none takes rows of the next one before the reset.
// When the team's last barrier has been passed with no row taken since (a pass ends with one), that
// barrier serves as the first: every thread makes the same calls, so all of them skip it alike.
// Hence Rows is called by every thread of a pass, never in the leader's serial parts.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "algorithm/RowDispenser.h"
#include "common/Diagnostics.h"

// How a SharedLines pass meets the abort flag.
struct PassRules {
    // A copy that must land whole (a write-back) passes false: it never looks at the flag.
    bool bStopOnAbort = true;
    // The leader prints "cancelled" when the flag stops its part of the pass.
    bool bLogCancelled = true;
};

inline constexpr PassRules kStopQuietly{true, false};
inline constexpr PassRules kNeverStop{false, false};

class Team;
template <class Work>
bool SharedLines(Team& team, int32_t lines, int32_t chunk, Work&& work, PassRules rules = {});

class Team {
public:
    virtual ~Team() = default;
    virtual int Thread() const = 0;
    bool Leader() const { return Thread() == 0; }
    // Barrier of every thread of the team; the runner's throws AbortedException when the run is
    // aborted (a SoloTeam's never does, so a pass there tells of a stop by its result).
    void Sync()
    {
        Barrier();
        m_bAfterBarrier = true;
    }
    virtual bool Aborted() const = 0;
    RowDispenser& Rows()
    {
        m_bAfterBarrier = false;
        return Dispenser();
    }
    virtual void AddProgress(uint32_t n) = 0;

    // Sync (unless one has just been passed); the leader resets the dispenser to limit; Sync.
    void ResetRows(int32_t limit)
    {
        if (!m_bAfterBarrier)
            Sync();
        if (Leader())
            Dispenser().Reset(limit);
        Sync();
    }

    // Whether this thread's last SharedLines pass stopped before its lines were done: the abort
    // flag stopped it, or a barrier threw before it took any line. Read after the pass has thrown.
    bool CutShort() const { return m_bCutShort; }

protected:
    virtual void Barrier() = 0;
    virtual RowDispenser& Dispenser() = 0;

    bool m_bCutShort = false;
    bool m_bAfterBarrier = false;

    template <class Work>
    friend bool SharedLines(Team& team, int32_t lines, int32_t chunk, Work&& work, PassRules rules);
};

// Every thread calls this: lines [0, lines) are shared out in chunks of `chunk`; work(first, count)
// runs for each chunk this thread takes. When work returns a number, that many progress steps are
// added after each chunk (a line's own count; nothing on a pass that never stops). Ends with a Sync,
// so the whole pass is done when it returns. Returns whether this thread's part was cut short.
template <class Work>
bool SharedLines(Team& team, int32_t lines, int32_t chunk, Work&& work, PassRules rules)
{
    team.m_bCutShort = true;
    team.ResetRows((lines + chunk - 1) / chunk);
    bool cut = false;
    int32_t c;
    while (team.Rows().Take(c)) {
        if (rules.bStopOnAbort && team.Aborted()) {
            if (rules.bLogCancelled && team.Leader())
                Log("cancelled\n");
            cut = true;
            break;
        }
        const int32_t first = c * chunk, count = std::min(chunk, lines - first);
        if constexpr (std::is_void_v<decltype(work(first, count))>) {
            work(first, count);
        } else {
            const uint32_t steps = work(first, count);
            if (rules.bStopOnAbort)
                team.AddProgress(steps);
        }
    }
    team.m_bCutShort = cut;
    team.Sync();
    return cut;
}

// Every thread calls this, after ResetRows(rows): it takes rows of a stage whose every row counts
// one progress step, until none is left or the run is aborted ("cancelled\n"); rowWork(y) answers
// false on abort. Rows come in runs of neighbours, since a row's work often reads the rows around it.
template <class RowWork>
void ForEachRow(Team& team, RowWork&& rowWork)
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

class SoloTeam final : public Team {
public:
    int Thread() const override { return 0; }
    bool Aborted() const override { return m_bAbort.load(std::memory_order_relaxed); }
    void AddProgress(uint32_t n) override { m_iProgress += n; }

    void SetAbort(bool abort) { m_bAbort.store(abort); }
    uint32_t Progress() const { return m_iProgress; }

private:
    void Barrier() override {}
    RowDispenser& Dispenser() override { return m_Rows; }

    std::atomic<bool> m_bAbort{false};
    RowDispenser m_Rows;
    uint32_t m_iProgress = 0;
};
