// The runner as seen by one thread of a run.
#pragma once

#include "algorithm/Runner.h"
#include "algorithm/Team.h"

class RunnerTeam final : public Team {
public:
    RunnerTeam(Runner& runner, int iThread) : m_Runner(runner), m_iThread(iThread) {}
    int Thread() const override { return m_iThread; }
    bool Aborted() const override { return m_Runner.Aborted(); }
    void AddProgress(uint32_t n) override { m_Runner.AddProgress(n); }

private:
    void Barrier() override { m_Runner.Sync(); }
    // Every thread's team object hands out the runner's one dispenser, so a row goes to a single
    // thread, while the after-barrier flag in Team stays separate for each thread.
    RowDispenser& Dispenser() override { return m_Runner.Rows(); }

    Runner& m_Runner;
    const int m_iThread;
};
