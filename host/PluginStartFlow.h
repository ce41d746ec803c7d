// The start flow both plug-ins share: read the host's image, the parameters from the defaults, the
// remembered settings and the scripting descriptor, the dialog unless the call asks for none, then
// the final run under the progress view. What differs between the plug-ins is their trait:
//
//   using Params, Settings;                      the parameter block's records
//   static constexpr const char* kName;          message boxes' caption, crash reports
//   static constexpr const char* kProgressCaption;
//   static constexpr bool kHoldsHostCallLock;    advanceState under the HostCallLock
//   static constexpr bool kLogsHostSteps;        the "UI" line and advanceState failures
//   static const KeyTables<Params, Settings>& Keys();
//   static ParameterBlock<Params, Settings> Defaults();
//   static std::string AboutText();
//
// and where the run happens, the run factory handed to the constructor. A plug-in whose key tables
// have a suggestion key hands a suggestion factory as well: a scripted run with that key set gets
// its settings suggested from the host's image (under the progress view) before the dialog or the
// final run; the keys the descriptor names keep its values, and the recorded descriptor holds the
// values used, never the key itself, so that replaying it gives the same settings again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "algorithm/FilterRun.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"
#include "host/FilterDialog.h"
#include "host/FilterPlugin.h"
#include "host/HostCallLock.h"
#include "host/HostImage.h"
#include "host/PhotoshopErrorException.h"
#include "host/ProgressView.h"
#include "host/RunProgressTask.h"
#include "host/ScriptingKeys.h"
#include "host/SettingsSuggestion.h"

// The progress view's caption while the settings are suggested.
inline constexpr const char* kSuggestionCaption = "Suggesting settings...";

// The progress view's task for a suggestion: started when the view opens, polled at every tick.
template <class Params>
class SuggestionProgressTask : public ProgressTask {
public:
    SuggestionProgressTask(SettingsSuggestion<Params>& suggestion, const CImg& image, const PlaneLayout& layout,
                           int32_t threads)
        : m_Suggestion(suggestion), m_Image(image), m_Layout(layout), m_iThreads(threads)
    {
    }
    void Start() override { m_Suggestion.Start(m_Image, m_Layout, m_iThreads); }
    bool Poll(float& progress) override { return m_Suggestion.Poll(progress); }

private:
    SettingsSuggestion<Params>& m_Suggestion;
    const CImg& m_Image;
    const PlaneLayout& m_Layout;
    int32_t m_iThreads;
};

template <class Traits>
class PluginStartFlow : public FilterPlugin {
public:
    using Params = typename Traits::Params;
    using Settings = typename Traits::Settings;
    using Block = ParameterBlock<Params, Settings>;
    using Run = FilterRun<Params, Settings>;
    using RunFactory = std::function<std::unique_ptr<Run>()>;
    using SuggestionFactory = std::function<std::unique_ptr<SettingsSuggestion<Params>>()>;

    PluginStartFlow(std::unique_ptr<FilterDialog<Block>> dialog, std::unique_ptr<ProgressView> progress,
                    RunFactory makeRun, SuggestionFactory makeSuggestion = {})
        : m_pDialog(std::move(dialog)), m_pProgress(std::move(progress)), m_MakeRun(std::move(makeRun)),
          m_MakeSuggestion(std::move(makeSuggestion))
    {
    }

    const char* Product() const override { return Traits::kName; }
    std::string AboutText() const override { return Traits::AboutText(); }
    void FilterStart(FilterRecord& record) override;

    // Held around advanceState when the trait asks for it; a dialog toolkit holds it around the
    // host's window code.
    HostCallLock& CallLock() { return m_HostCallLock; }

private:
    void SuggestSettings(const CImg& source, const PlaneLayout& layout, Block& block);

    std::unique_ptr<FilterDialog<Block>> m_pDialog;
    std::unique_ptr<ProgressView> m_pProgress;
    RunFactory m_MakeRun;
    SuggestionFactory m_MakeSuggestion;
    HostCallLock m_HostCallLock;
};

// A run's error text as the start flow throws it: out of memory as the host's code, not a message.
inline void ThrowRunError(const std::string& error)
{
    if (IsOutOfMemoryText(error))
        throw std::bad_alloc();
    throw Exception(error);
}

template <class Traits>
void PluginStartFlow<Traits>::SuggestSettings(const CImg& source, const PlaneLayout& layout, Block& block)
{
    const std::unique_ptr<SettingsSuggestion<Params>> suggestion = m_MakeSuggestion();
    SuggestionProgressTask<Params> task(*suggestion, source, layout, block.settings.threads);
    if (!m_pProgress->Run(task, kSuggestionCaption)) {
        suggestion->Stop();
        throw PhotoshopErrorException(userCanceledErr);
    }
    std::string error;
    if (!suggestion->TakeResult(block.params, error)) {
        if (error.empty())
            throw PhotoshopErrorException(userCanceledErr); // stopped
        ThrowRunError(error);
    }
}

template <class Traits>
void PluginStartFlow<Traits>::FilterStart(FilterRecord& record)
{
    CImg source;
    CImg mask;
    HostImageOptions options;
    options.logFailure = Traits::kLogsHostSteps;
    if constexpr (Traits::kHoldsHostCallLock) {
        options.advanceState = [this](FilterRecord& r) -> OSErr {
            std::lock_guard lock(m_HostCallLock);
            return r.advanceState ? r.advanceState() : static_cast<OSErr>(errPlugInHostInsufficient);
        };
    }
    ReadHostImage(record, source, mask, options);

    Block block = Traits::Defaults();
    ReadRememberedSettings(record, Traits::Keys(), block);
    const ScriptedRequest<Params> scripted = ReadScriptingParameters(record, Traits::Keys(), block);
    const bool suggested = scripted.suggest && m_MakeSuggestion;
    if (suggested) {
        SuggestSettings(source, GetPlaneLayout(record), block);
        scripted.ApplyGiven(block.params);
    }

    const PIDescriptorParameters* scripting = record.descriptorParameters;
    const bool showDialog = scripting == nullptr || scripting->playInfo == plugInDialogDisplay;
    bool filter = true;
    if (showDialog) {
        if constexpr (Traits::kLogsHostSteps)
            Log("%.3f: UI\n", SecondsNow());
        FilterDialogRequest<Block> request{record, source, mask, GetPlaneLayout(record), Product(), block};
        const int outcome = ShowFilterDialog(*m_pDialog, request);
        if (outcome != kDialogStore && outcome != kDialogFilter)
            throw PhotoshopErrorException(userCanceledErr);
        WriteRememberedSettings(record, Traits::Keys(), block);
        filter = outcome == kDialogFilter;
    }
    WriteScriptingParameters(record, Traits::Keys(), block);
    if (!filter)
        return;
    // Settings suggested here (and not edited in the dialog) run as a replay of the record reads
    // them, so that the replay gives the same result.
    if (suggested && !showDialog)
        AsScripted(block.params, Traits::Keys().params);

    // Owned here, so every way out stops the run before the host's buffer can go.
    const std::unique_ptr<Run> run = m_MakeRun();
    block.params.value_scale = source.m_iBytesPerSample == 2 ? 255.0f / 32768.0f : 1.0f;
    RunProgressTask<Params, Settings> task(*run, source, mask, block.params, block.settings);
    if (!m_pProgress->Run(task, Traits::kProgressCaption)) {
        run->Stop();
        throw PhotoshopErrorException(userCanceledErr);
    }
    std::string error;
    if (run->TakeError(error) && !error.empty())
        ThrowRunError(error);
}
