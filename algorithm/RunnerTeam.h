// The runner as seen by one thread of a run.
#pragma once

#include "algorithm/Runner.h"
#include "algorithm/Team.h"

class RunnerTeam final : public Team {
public:
    RunnerTeam(Runner& runner, int iThread) : m_Runner(runner), m_iThread(iThread) {}
    int Thread() const override { return m_iThread; }
    void Sync() override { m_Runner.Sync(); }
    bool Aborted() const override { return m_Runner.Aborted(); }
    RowDispenser& Rows() override { return m_Runner.Rows(); }
    void AddProgress(uint32_t n) override { m_Runner.AddProgress(n); }

private:
    Runner& m_Runner;
    const int m_iThread;
};
