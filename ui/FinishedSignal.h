// The preview's end-of-run signal. A run's Finished (on a thread of the run) posts timer message 1
// to the dialog, so that it polls at once. The run may outlive the dialog, so the callback posts
// through a shared target that the dialog clears when it closes, and only while it is set.
#pragma once

#include <memory>
#include <mutex>

#include "algorithm/FilterRun.h"
#include "ui/ControlIds.h"
#include "ui/DialogWindow.h"

class FinishedSignalTarget {
public:
    void Set(DialogWindow* window)
    {
        std::lock_guard lock(m_Mutex);
        m_pWindow = window;
    }
    void Clear() { Set(nullptr); }
    // Any thread.
    void Post()
    {
        std::lock_guard lock(m_Mutex);
        if (m_pWindow)
            m_pWindow->PostTimer(kTimerId);
    }

private:
    std::mutex m_Mutex;
    DialogWindow* m_pWindow = nullptr;
};

class AlgorithmFinishedSignalCallback : public FilterRunCallbacks {
public:
    explicit AlgorithmFinishedSignalCallback(std::shared_ptr<FinishedSignalTarget> target)
        : m_pTarget(std::move(target))
    {
    }
    void Finished() override { m_pTarget->Post(); }

private:
    std::shared_ptr<FinishedSignalTarget> m_pTarget;
};
