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
// and where the run happens, the run factory handed to the constructor.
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

template <class Traits>
class PluginStartFlow : public FilterPlugin {
public:
    using Params = typename Traits::Params;
    using Settings = typename Traits::Settings;
    using Block = ParameterBlock<Params, Settings>;
    using Run = FilterRun<Params, Settings>;
    using RunFactory = std::function<std::unique_ptr<Run>()>;

    PluginStartFlow(std::unique_ptr<FilterDialog<Block>> dialog, std::unique_ptr<ProgressView> progress,
                    RunFactory makeRun)
        : m_pDialog(std::move(dialog)), m_pProgress(std::move(progress)), m_MakeRun(std::move(makeRun))
    {
    }

    const char* Product() const override { return Traits::kName; }
    std::string AboutText() const override { return Traits::AboutText(); }
    void FilterStart(FilterRecord& record) override;

    // Held around advanceState when the trait asks for it; a dialog toolkit holds it around the
    // host's window code.
    HostCallLock& CallLock() { return m_HostCallLock; }

private:
    std::unique_ptr<FilterDialog<Block>> m_pDialog;
    std::unique_ptr<ProgressView> m_pProgress;
    RunFactory m_MakeRun;
    HostCallLock m_HostCallLock;
};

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
    ReadScriptingParameters(record, Traits::Keys(), block);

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

    // Owned here, so every way out stops the run before the host's buffer can go.
    const std::unique_ptr<Run> run = m_MakeRun();
    block.params.value_scale = source.m_iBytesPerSample == 2 ? 255.0f / 32768.0f : 1.0f;
    RunProgressTask<Params, Settings> task(*run, source, mask, block.params, block.settings);
    if (!m_pProgress->Run(task, Traits::kProgressCaption)) {
        run->Stop();
        throw PhotoshopErrorException(userCanceledErr);
    }
    std::string error;
    if (run->TakeError(error) && !error.empty()) {
        if (IsOutOfMemoryText(error))
            throw std::bad_alloc(); // the host's out-of-memory code, not a message
        throw Exception(error);
    }
}
