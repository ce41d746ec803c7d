#include "host/AcutixPlugin.h"

#include <new>

#include "acutix/SharpenKernel.h"
#include "common/Exception.h"
#include "host/HostImage.h"
#include "host/PhotoshopErrorException.h"
#include "host/PluginResourceValues.h"
#include "host/ProgressDialogTemplate.h"

namespace {

// The final run, owned: on every way out the run is cancelled and its threads joined before the
// host may free the buffer they write into.
class FinalRun {
public:
    FinalRun() : m_pAlgorithm(std::make_unique<acutix::Algorithm>()) {}
    ~FinalRun() { m_pAlgorithm->Cancel(); }
    FinalRun(const FinalRun&) = delete;
    FinalRun& operator=(const FinalRun&) = delete;

    acutix::Algorithm& operator*() { return *m_pAlgorithm; }
    acutix::Algorithm* operator->() { return m_pAlgorithm.get(); }

private:
    std::unique_ptr<acutix::Algorithm> m_pAlgorithm;
};

// The run is started before the view opens; the view only watches it.
class InProcessProgressTask : public ProgressTask {
public:
    explicit InProcessProgressTask(acutix::Algorithm& algorithm) : m_Algorithm(algorithm) {}
    // Empty because FilterStart has already called Run on the algorithm.
    void Start() override {}
    bool Poll(float& progress) override
    {
        // A run that has stopped counts as done whatever its result; FilterStart asks for the
        // error afterwards.
        if (!m_Algorithm.IsRunning())
            return true;
        progress = acutix::GetProgress(m_Algorithm);
        return false;
    }

private:
    acutix::Algorithm& m_Algorithm;
};

} // namespace

const AcutixKeyTables& AcutixKeys()
{
    // Built on the first call and shared from then on, so the returned reference stays valid
    // between calls.
    static const AcutixKeyTables tables{acutix::kSharpenParameterTable, acutix::kPluginSettingsTable, kAcutixUuid};
    return tables;
}

AcutixBlock AcutixDefaults() { return AcutixBlock{}; }

AcutixPlugin::AcutixPlugin(std::unique_ptr<FilterDialog<AcutixBlock>> dialog, std::unique_ptr<ProgressView> progress)
    : m_pDialog(std::move(dialog)), m_pProgress(std::move(progress))
{
}

std::string AcutixPlugin::AboutText() const
{
    return "Tone-aware unsharp-mask sharpening in a gamma-adjusted space, with separate strengths for brightening "
           "and darkening.";
}

void AcutixPlugin::FilterStart(FilterRecord& record)
{
    CImg source;
    CImg mask;
    HostImageOptions options;
    options.logFailure = false;
    options.advanceState = [this](FilterRecord& r) -> OSErr {
        std::lock_guard lock(m_HostCallLock);
        return r.advanceState ? r.advanceState(r.hostContext) : static_cast<OSErr>(errPlugInHostInsufficient);
    };
    ReadHostImage(record, source, mask, options);

    AcutixBlock block = AcutixDefaults();
    ReadRememberedSettings(record, AcutixKeys(), block);
    ReadScriptingParameters(record, AcutixKeys(), block);

    const PIDescriptorParameters* scripting = record.descriptorParameters;
    const bool showDialog = scripting == nullptr || scripting->playInfo == plugInDialogDisplay;
    bool filter = true;
    if (showDialog) {
        FilterDialogRequest<AcutixBlock> request{record, source, mask, GetPlaneLayout(record), Product(), block};
        const int outcome = ShowFilterDialog(*m_pDialog, request);
        if (outcome != kDialogStore && outcome != kDialogFilter)
            throw PhotoshopErrorException(userCanceledErr);
        WriteRememberedSettings(record, AcutixKeys(), block);
        filter = outcome == kDialogFilter;
    }
    WriteScriptingParameters(record, AcutixKeys(), block);
    if (!filter)
        return;

    FinalRun run;
    run->SetImage(source);
    run->SetMask(mask);
    run->m_Params = block.params;
    run->m_Settings = block.settings;
    run->m_Params.value_scale = source.m_iBytesPerSample == 2 ? 255.0f / 32768.0f : 1.0f;
    run->Run();
    InProcessProgressTask task(*run);
    if (!m_pProgress->Run(task, kAcutixProgressDialog.caption))
        throw PhotoshopErrorException(userCanceledErr);
    std::string error;
    if (run->GetError(error) && !error.empty()) {
        if (IsOutOfMemoryText(error))
            throw std::bad_alloc(); // the host's out-of-memory code, not a message
        throw Exception(error);
    }
}
