#include "filterhost/Suggestion.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "calmora/SuggestedSettings.h"
#include "common/CImg.h"
#include "common/Exception.h"
#include "filterhost/HostError.h"
#include "filterhost/ParameterFacts.h"
#include "worker/RemoteRun.h"
#include "worker/WorkerProcess.h"

namespace filterhost {
namespace {

// The key a field is carried under and its value there: a field with a negated key carries values
// not above 0 under that key, negated.
std::pair<uint32_t, double> Scripted(const ParameterInfo<calmora::SmoothingParameters>& row,
                                     const calmora::SmoothingParameters& p)
{
    const double value = row.Get(p);
    if (row.scripting.negatedKey != 0 && !(value > 0))
        return {row.scripting.negatedKey, -value};
    return {row.scripting.key, value};
}

// A trial run of the refinement that asks the watch first: refused, it ends at once with an error
// instead of smoothing, so the refinement stops after the trials already running.
class WatchedRun : public calmora::SmoothingRun {
public:
    WatchedRun(std::unique_ptr<calmora::SmoothingRun> run, const SuggestionWatch& watch, std::mutex& mutex, int& trials)
        : m_Watch(watch), m_Mutex(mutex), m_iTrials(trials), m_pRun(std::move(run))
    {
    }
    void Start(const CImg& image, const CImg& mask, const calmora::SmoothingParameters& params,
               const calmora::PluginSettings& settings) override
    {
        bool goOn = true;
        {
            std::lock_guard lock(m_Mutex);
            goOn = m_Watch.report(SuggestionWatch::Phase::Refine, ++m_iTrials);
        }
        m_bRefused = !goOn;
        if (m_bRefused) {
            if (m_pCallbacks)
                m_pCallbacks->Finished();
            return;
        }
        m_pRun->Start(image, mask, params, settings);
    }
    bool Poll(float& progress) override { return m_bRefused || m_pRun->Poll(progress); }
    bool TakeError(std::string& text) override
    {
        if (m_bRefused) {
            text = "interrupted";
            return true;
        }
        return m_pRun->TakeError(text);
    }
    void Stop() override { m_pRun->Stop(); }
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override
    {
        m_pCallbacks = std::move(callbacks);
        m_pRun->SetCallbacks(std::make_unique<Forward>(m_pCallbacks.get()));
    }

private:
    struct Forward : FilterRunCallbacks {
        explicit Forward(FilterRunCallbacks* to) : m_pTo(to) {}
        void Finished() override
        {
            if (m_pTo)
                m_pTo->Finished();
        }
        FilterRunCallbacks* m_pTo;
    };

    const SuggestionWatch& m_Watch;
    std::mutex& m_Mutex;
    int& m_iTrials;
    std::unique_ptr<FilterRunCallbacks> m_pCallbacks; // declared before the run, so it outlives it
    std::unique_ptr<calmora::SmoothingRun> m_pRun;
    bool m_bRefused = false;
};

} // namespace

Suggestion SuggestFor(const FileImage& image, const std::string& input, const PluginInfo& plugin,
                      const SuggestionWatch& watch)
{
    if (!image.pixels)
        throw HostError(input + ": --suggest needs a grey or colour image, not " +
                        std::string(FileModeName(image.mode)));
    CImg view;
    view.Wrap(image.pixels.get(), image.width, image.height, image.BytesPerSample(), image.Channels(),
              static_cast<int>(image.RowBytes()));
    const int colourChannels = image.Channels() - (FileModeHasAlpha(image.mode) ? 1 : 0);
    Suggestion suggestion;
    std::mutex mutex;
    int trials = 0;
    bool stopped = false;
    auto goOn = [&](SuggestionWatch::Phase phase) {
        stopped = stopped || (watch.report && !watch.report(phase, trials));
        if (stopped)
            throw HostError(input + ": interrupted; nothing more was written", EXIT_CANCELLED);
    };
    goOn(SuggestionWatch::Phase::Estimate);
    try {
        // The file's own scale: 255 for 8 bits, 65535 for 16.
        suggestion.estimate = calmora::EstimateNoise(view, colourChannels);
    } catch (const Exception& e) {
        throw HostError(input + ": " + e.what());
    }
    suggestion.rule = calmora::SuggestSettings(suggestion.estimate);
    goOn(SuggestionWatch::Phase::Refine);
    try {
        // The trial runs smooth in workers, as the plug-in's runs do: the one beside the plug-in file.
        const std::string worker =
            std::filesystem::path(plugin.path).parent_path().append(WorkerProgramName()).string();
        suggestion.refinement = calmora::RefineSettings(view, suggestion.estimate, suggestion.rule, {}, colourChannels,
                                                        -1, [&]() -> std::unique_ptr<calmora::SmoothingRun> {
                                                            auto run = std::make_unique<RemoteRun>(worker);
                                                            if (!watch.report)
                                                                return run;
                                                            return std::make_unique<WatchedRun>(std::move(run), watch,
                                                                                                mutex, trials);
                                                        });
    } catch (const Exception& e) {
        goOn(SuggestionWatch::Phase::Refine); // a refused trial is the interrupt, not a failure
        throw HostError(input + ": " + e.what());
    }
    suggestion.params = suggestion.refinement.params;
    for (const ParameterInfo<calmora::SmoothingParameters>& row : calmora::kSmoothingParameterTable)
        if (row.scripting.key != 0) {
            const auto [key, value] = Scripted(row, suggestion.params);
            suggestion.assignments.push_back(AssignmentFor(plugin, key, value));
        }
    return suggestion;
}

std::string SuggestionText(const Suggestion& suggestion, const std::string& input)
{
    const calmora::NoiseEstimate& e = suggestion.estimate;
    char line[160];
    std::snprintf(line, sizeof line, "%s: noise %.2f (0 … 255 scale)", input.c_str(), e.combined);
    std::string text = line;
    if (e.channels.size() > 1) {
        text += ", channels";
        for (float sigma : e.channels) {
            std::snprintf(line, sizeof line, " %.2f", sigma);
            text += line;
        }
    }
    std::snprintf(line, sizeof line, ", detail %.2f\n", e.detail);
    text += line;
    if (!e.levels.empty()) {
        // The level function at the middle of each quarter of the range, channels together.
        text += input + ": noise by brightness:";
        for (int quarter = 0; quarter < 4; ++quarter) {
            const float value = 32.0f + 64.0f * static_cast<float>(quarter);
            double squares = 0;
            for (size_t c = 0; c < e.levels.size(); ++c) {
                const double sigma = calmora::LevelAt(e, static_cast<int>(c), value);
                squares += sigma * sigma;
            }
            std::snprintf(line, sizeof line, "%s %d-%d: %.2f", quarter > 0 ? "," : "", 64 * quarter, 64 * quarter + 63,
                          std::sqrt(squares / static_cast<double>(e.levels.size())));
            text += line;
        }
        std::snprintf(line, sizeof line, "; over the image %.2f, %s\n", e.levelSigma,
                      e.brightnessDependent ? "rising with brightness" : "alike at every brightness");
        text += line;
        std::snprintf(line, sizeof line,
                      ": JPEG-compressed: %s (8 x 8 block grid %.2f, colour's finest scale %.2f, quantizer steps at %d "
                      "of 63 frequencies; finest scale %.2f of the next)",
                      e.jpegFile ? "yes" : "no", e.blockiness, e.colourFinestShare, e.jpegSteps, e.finestShare);
        text += input + line;
        if (e.jpeg)
            text += e.jpegGrid ? ", noise before compression read from the 8 x 8 blocks' coefficients"
                               : ", noise measured on 2 x 2 block means";
        else if (e.jpegFile)
            text += ", its noise kept at the finest scale and measured there";
        text += "\n";
    }
    const calmora::Refinement& r = suggestion.refinement;
    if (r.refined) {
        std::snprintf(line, sizeof line,
                      ": refined on the image: strength %.2f x the noise rule's, %zu settings tried\n", r.factor,
                      r.tried.size());
        text += input + line;
    }
    text += input + ": suggested: " + calmora::OptionString(suggestion.params) + "\n";
    return text;
}

} // namespace filterhost
