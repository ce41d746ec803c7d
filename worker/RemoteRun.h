// FilterRun over AlgorithmRemote: the smoothing runs in a Calmora-helper process; Poll fetches the
// result into the image once the worker reports the run finished. The worker is started at the
// first Start and ended with this object.
#pragma once

#include <memory>
#include <string>

#include "algorithm/FilterRun.h"
#include "calmora/SmoothingParameters.h"
#include "worker/AlgorithmRemote.h"

class RemoteRun : public FilterRun<calmora::SmoothingParameters, calmora::PluginSettings> {
public:
    // workerPath: the worker program; empty for the one beside this module (WorkerProgramName).
    explicit RemoteRun(const std::string& workerPath = std::string());

    void Start(const CImg& image, const CImg& mask, const calmora::SmoothingParameters& params,
               const calmora::PluginSettings& settings) override;
    bool Poll(float& progress) override;
    bool TakeError(std::string& text) override;
    // Resets the worker: the run ends there and the worker stays for the next one.
    void Stop() override;
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override;

    AlgorithmRemote& Remote() { return *m_pRemote; }

private:
    std::unique_ptr<AlgorithmRemote> m_pRemote;
    FilterRunCallbacks* m_pCallbacks = nullptr; // owned by the remote's callback slot
};
