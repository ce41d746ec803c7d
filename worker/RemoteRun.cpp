#include "worker/RemoteRun.h"

#include <utility>

namespace {

class Forward : public AlgorithmRemote::Callbacks {
public:
    explicit Forward(std::unique_ptr<FilterRunCallbacks> target) : m_pTarget(std::move(target)) {}
    void Finished() override
    {
        if (m_pTarget)
            m_pTarget->Finished();
    }

private:
    std::unique_ptr<FilterRunCallbacks> m_pTarget;
};

} // namespace

RemoteRun::RemoteRun(const std::string& workerPath)
    : m_pRemote(workerPath.empty() ? std::make_unique<AlgorithmRemote>()
                                   : std::make_unique<AlgorithmRemote>(workerPath))
{
}

void RemoteRun::Start(const CImg& image, const CImg& mask, const calmora::SmoothingParameters& params,
                      const calmora::PluginSettings& settings)
{
    m_pRemote->SetImage(image);
    m_pRemote->SetMask(mask);
    m_pRemote->m_Params = params;
    m_pRemote->m_Settings = settings;
    m_pRemote->Run();
    // A run that had ended (or failed) by the time Run returned may have had its state change read
    // with Run's own exchanges, so no notification follows: its end is signalled here.
    if (m_pRemote->IsDone() && m_pCallbacks)
        m_pCallbacks->Finished();
}

bool RemoteRun::Poll(float& progress)
{
    m_pRemote->UpdateState();
    if (!m_pRemote->IsDone()) {
        progress = m_pRemote->Progress();
        return false;
    }
    // An exchange with the worker as well: a failure here is taken as the run's error. After an
    // error it does nothing.
    m_pRemote->GetResult();
    return true;
}

bool RemoteRun::TakeError(std::string& text) { return m_pRemote->GetError(text); }

void RemoteRun::Stop() { m_pRemote->Reset(); }

void RemoteRun::SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks)
{
    m_pCallbacks = callbacks.get();
    m_pRemote->SetCallbacks(std::make_unique<Forward>(std::move(callbacks)));
}
