// Algorithm<Kernel>: a concrete algorithm bound to the runner. The kernel supplies its parameter
// record and settings first in the object, its working images, and
//   static constexpr RunnerPolicy kRunnerPolicy;   (its runner's observable choices)
//   void Process(Runner& runner, Team& team);   (every thread; its passes go through the team)
//   void FreeWorkingImages();
//   void ThreadZeroExit();        (optional hook; default nothing)
//   int64_t m_iPixelsPerThread;   (optional: the least pixels worth a thread; default no limit)
// Each plug-in keeps its kernel and its `Algorithm` alias in its own namespace.
#pragma once

#include <memory>
#include <string>

#include "algorithm/Runner.h"
#include "algorithm/RunnerTeam.h"

template <class Kernel>
class Algorithm : public Kernel {
public:
    Algorithm() : m_Adapter(*this), m_Runner(m_Adapter, Kernel::kRunnerPolicy, &this->m_Settings.threads)
    {
        m_Adapter.pRunner = &m_Runner;
    }

    void SetImage(const CImg& image) { m_Runner.SetImage(image); }
    void SetMask(const CImg& mask) { m_Runner.SetMask(mask); }
    void SetCallbacks(std::unique_ptr<AlgorithmCallbacks> callbacks) { m_Runner.SetCallbacks(std::move(callbacks)); }
    void Run() { m_Runner.Run(); }
    void Cancel() { m_Runner.Cancel(); }
    void Reset() { m_Runner.Reset(); }
    bool IsRunning() { return m_Runner.IsRunning(); }
    bool GetError(std::string& text) { return m_Runner.GetError(text); }
    Runner& GetRunner() { return m_Runner; }
    const Runner& GetRunner() const { return m_Runner; }

private:
    struct Adapter : Runner::Body {
        explicit Adapter(Kernel& k) : kernel(k) {}
        void Process(int iThread) override
        {
            RunnerTeam team(*pRunner, iThread);
            kernel.Process(*pRunner, team);
        }
        void FreeWorkingImages() override { kernel.FreeWorkingImages(); }
        void ThreadZeroExit() override
        {
            if constexpr (requires { kernel.ThreadZeroExit(); })
                kernel.ThreadZeroExit();
        }
        int64_t PixelsPerThread() const override
        {
            if constexpr (requires { kernel.m_iPixelsPerThread; })
                return kernel.m_iPixelsPerThread;
            else
                return 0;
        }
        Kernel& kernel;
        Runner* pRunner = nullptr;
    };

    Adapter m_Adapter;
    // Last member: destroyed first, so every thread has ended before the kernel's images go.
    Runner m_Runner;
};
