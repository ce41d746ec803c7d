#include "plugins/calmora/CalmoraSuggestion.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "algorithm/Runner.h"
#include "calmora/NoiseEstimate.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SuggestedSettings.h"
#include "common/Exception.h"
#include "common/ProcessorCount.h"
#include "worker/RemoteRun.h"

namespace {

// About as many trial runs as a refinement makes (two per crop and candidate): the progress is
// their share, never quite 1 before the end.
constexpr float kExpectedRuns = 2 * 4 * 32;

// A worker's run that counts its starts and refuses to start once the suggestion is stopped.
class StoppableRun : public calmora::SmoothingRun {
public:
    StoppableRun(std::unique_ptr<RemoteRun> run, const std::atomic<bool>& stop, std::atomic<int>& runs)
        : m_pRun(std::move(run)), m_Stop(stop), m_Runs(runs)
    {
    }
    void Start(const CImg& image, const CImg& mask, const calmora::SmoothingParameters& params,
               const calmora::PluginSettings& settings) override
    {
        if (m_Stop)
            throw AbortedException();
        ++m_Runs;
        m_pRun->Start(image, mask, params, settings);
    }
    bool Poll(float& progress) override { return m_pRun->Poll(progress); }
    bool TakeError(std::string& text) override { return m_pRun->TakeError(text); }
    void Stop() override { m_pRun->Stop(); }
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override
    {
        m_pRun->SetCallbacks(std::move(callbacks));
    }

private:
    std::unique_ptr<RemoteRun> m_pRun;
    const std::atomic<bool>& m_Stop;
    std::atomic<int>& m_Runs;
};

} // namespace

CalmoraSuggestion::CalmoraSuggestion(std::string workerPath) : m_sWorkerPath(std::move(workerPath)) {}

CalmoraSuggestion::~CalmoraSuggestion() { Stop(); }

int SuggestionRunsAtOnce(int32_t threads, int processors)
{
    // Each trial run is one worker on one thread: as many as the setting allows, never more
    // workers than processors.
    return std::min(ResolveThreadCount(threads, processors), std::max(processors, 1));
}

void CalmoraSuggestion::Start(const CImg& image, const PlaneLayout& layout, int32_t threads)
{
    CImg view;
    view.View(image, 0, 0);
    m_Thread = std::thread(&CalmoraSuggestion::Work, this, std::move(view), layout,
                           SuggestionRunsAtOnce(threads, ProcessorCount()));
}

void CalmoraSuggestion::Work(CImg image, PlaneLayout layout, int runsAtOnce)
{
    std::string error;
    calmora::SmoothingParameters result{};
    bool done = false;
    try {
        // The colour planes only, on the host's own scale: 255, or 32768 for 16 bits.
        const int channels = std::clamp(layout.colourPlanes, 1, image.m_iChannels);
        const int maxValue = image.m_iBytesPerSample == 2 ? 32768 : 255;
        const calmora::NoiseEstimate estimate = calmora::EstimateNoise(image, channels, maxValue, runsAtOnce);
        const calmora::SmoothingParameters rule = calmora::SuggestSettings(estimate);
        calmora::RefinementOptions options;
        options.threads = runsAtOnce;
        const calmora::Refinement refinement = calmora::RefineSettings(
            image, estimate, rule, options, channels, maxValue, [this] {
                return std::make_unique<StoppableRun>(std::make_unique<RemoteRun>(m_sWorkerPath), m_bStop, m_iRuns);
            });
        result = refinement.params;
        done = true;
    } catch (const AbortedException&) {
        // Stopped: no result and no message.
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty())
            error = "Unknown exception";
    }
    {
        std::lock_guard lock(m_Mutex);
        m_bDone = done;
        m_Result = result;
        m_sError = std::move(error);
    }
    m_bEnded = true;
}

bool CalmoraSuggestion::Poll(float& progress)
{
    if (m_bEnded) {
        if (m_Thread.joinable())
            m_Thread.join();
        return true;
    }
    progress = std::min(0.99f, static_cast<float>(m_iRuns.load()) / kExpectedRuns);
    return false;
}

bool CalmoraSuggestion::TakeResult(calmora::SmoothingParameters& params, std::string& error)
{
    std::lock_guard lock(m_Mutex);
    error = std::move(m_sError);
    m_sError.clear();
    if (!m_bDone)
        return false;
    // The dialog's values are the 8-bit preview's: the start flow sets the final run's scale.
    const float scale = params.value_scale;
    params = m_Result;
    params.value_scale = scale;
    return true;
}

void CalmoraSuggestion::Stop()
{
    m_bStop = true;
    if (m_Thread.joinable())
        m_Thread.join();
}
