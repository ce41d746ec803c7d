// FilterRun over Algorithm<Kernel>: the run's threads live in this process and write the result
// into the image block by block.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "algorithm/Algorithm.h"
#include "algorithm/FilterRun.h"

template <class Kernel>
class InProcessRun
    : public FilterRun<decltype(std::declval<Kernel>().m_Params), decltype(std::declval<Kernel>().m_Settings)> {
public:
    using Params = decltype(std::declval<Kernel>().m_Params);
    using Settings = decltype(std::declval<Kernel>().m_Settings);
    using Algorithm = ::Algorithm<Kernel>;
    // The kernel's progress estimate of a running run, in 0 … 1.
    using ProgressFunction = float (*)(Algorithm&);

    explicit InProcessRun(ProgressFunction progress) : m_Progress(progress) {}
    // The algorithm's last member is its runner: its threads end before anything else goes.
    ~InProcessRun() override { Stop(); }

    void Start(const CImg& image, const CImg& mask, const Params& params, const Settings& settings) override
    {
        Stop();
        m_Algorithm.SetImage(image);
        m_Algorithm.SetMask(mask);
        m_Algorithm.m_Params = params;
        m_Algorithm.m_Settings = settings;
        m_Algorithm.Run();
    }
    bool Poll(float& progress) override
    {
        if (!m_Algorithm.IsRunning())
            return true;
        progress = m_Progress(m_Algorithm);
        return false;
    }
    bool TakeError(std::string& text) override { return m_Algorithm.GetError(text); }
    void Stop() override { m_Algorithm.Cancel(); }
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override
    {
        m_Algorithm.SetCallbacks(std::make_unique<Forward>(std::move(callbacks)));
    }

    Algorithm& GetAlgorithm() { return m_Algorithm; }

private:
    struct Forward : AlgorithmCallbacks {
        explicit Forward(std::unique_ptr<FilterRunCallbacks> to) : target(std::move(to)) {}
        void Finished() override
        {
            if (target)
                target->Finished();
        }
        std::unique_ptr<FilterRunCallbacks> target;
    };

    ProgressFunction m_Progress;
    Algorithm m_Algorithm;
};
