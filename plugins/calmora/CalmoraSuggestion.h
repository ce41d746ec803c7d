// Calmora's Auto button and scripted suggestion: the noise of the host's image estimated, the settings suggested for it
// and refined on crops of the image, the refinement's trial runs in the worker (RemoteRun) like every smoothing of the
// plug-in. Runs on a thread of its own; Stop takes effect between two trial runs.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "calmora/SmoothingParameters.h"
#include "host/SettingsSuggestion.h"

// The refinement's runs at once for a thread setting (0 all processors, −1 all but one, n exactly n).
int SuggestionRunsAtOnce(int32_t threads, int processors);

class CalmoraSuggestion : public SettingsSuggestion<calmora::SmoothingParameters> {
public:
    // workerPath: the worker program; empty for Calmora-helper.bin beside the plug-in file.
    explicit CalmoraSuggestion(std::string workerPath = std::string());
    ~CalmoraSuggestion() override;

    void Start(const CImg& image, const PlaneLayout& layout, int32_t threads) override;
    bool Poll(float& progress) override;
    bool TakeResult(calmora::SmoothingParameters& params, std::string& error) override;
    void Stop() override;

private:
    void Work(CImg image, PlaneLayout layout, int runsAtOnce);

    std::string m_sWorkerPath;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<int> m_iRuns{0}; // trial runs started
    std::mutex m_Mutex;          // guards the result
    bool m_bDone = false;
    calmora::SmoothingParameters m_Result{};
    std::string m_sError;
    std::thread m_Thread;
};
