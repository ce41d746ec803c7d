#include "host/CalmoraPlugin.h"

#include <new>

#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/SimdPath.h"
#include "host/HostImage.h"
#include "host/PhotoshopErrorException.h"
#include "host/PluginResourceValues.h"
#include "host/ProgressDialogTemplate.h"
#include "worker/AlgorithmRemote.h"

namespace {

// Polls the worker: the result lands in the host's buffer when the run has ended.
class RemoteProgressTask : public ProgressTask {
public:
    explicit RemoteProgressTask(AlgorithmRemote& runner) : m_Runner(runner) {}
    // The run begins here and not in FilterStart, so image, mask and parameters must be on the
    // runner before the view gets the task.
    void Start() override { m_Runner.Run(); }
    bool Poll(float& progress) override
    {
        // Refreshing comes first so that IsDone and Progress answer for this poll.
        m_Runner.UpdateState();
        if (m_Runner.IsDone()) {
            // Must happen before true is returned: that ends the polling, and nothing later in the
            // flow asks for the result.
            m_Runner.GetResult();
            return true;
        }
        progress = m_Runner.Progress();
        return false;
    }

private:
    AlgorithmRemote& m_Runner;
};

} // namespace

const CalmoraKeyTables& CalmoraKeys()
{
    static const CalmoraKeyTables tables{calmora::kSmoothingParameterTable, calmora::kPluginSettingsTable,
                                         kCalmoraUuid};
    return tables;
}

CalmoraBlock CalmoraDefaults()
{
    // The braces clear the block first, and SetDefaults then fills in each record.
    CalmoraBlock block{};
    calmora::SetDefaults(block.params);
    calmora::SetDefaults(block.settings);
    return block;
}

CalmoraPlugin::CalmoraPlugin(std::unique_ptr<FilterDialog<CalmoraBlock>> dialog, std::unique_ptr<ProgressView> progress,
                             std::string workerPath)
    : m_pDialog(std::move(dialog)), m_pProgress(std::move(progress)), m_sWorkerPath(std::move(workerPath))
{
}

std::string CalmoraPlugin::AboutText() const
{
    return "Edge-preserving noise removal: anisotropic smoothing along the image's contours, driven by structure "
           "tensors.";
}

void CalmoraPlugin::FilterStart(FilterRecord& record)
{
    CImg source;
    CImg mask;
    ReadHostImage(record, source, mask);

    CalmoraBlock block = CalmoraDefaults();
    ReadRememberedSettings(record, CalmoraKeys(), block);
    ReadScriptingParameters(record, CalmoraKeys(), block);

    const PIDescriptorParameters* scripting = record.descriptorParameters;
    const bool showDialog = scripting == nullptr || scripting->playInfo == plugInDialogDisplay;
    bool filter = true;
    if (showDialog) {
        Log("%.3f: UI\n", SecondsNow());
        FilterDialogRequest<CalmoraBlock> request{record, source, mask, GetPlaneLayout(record), Product(), block};
        const int outcome = ShowFilterDialog(*m_pDialog, request);
        if (outcome != kDialogStore && outcome != kDialogFilter)
            throw PhotoshopErrorException(userCanceledErr);
        WriteRememberedSettings(record, CalmoraKeys(), block);
        filter = outcome == kDialogFilter;
    }
    WriteScriptingParameters(record, CalmoraKeys(), block);
    if (!filter)
        return;

    // The worker decides its vector path from the same CALMORA_SIMD, but its standard error is not
    // the user's: a value that cannot be followed is said here.
    ProcessSimdPath();
    // Owned here, so every way out ends the worker before the host's buffer can go.
    auto runner = m_sWorkerPath.empty() ? std::make_unique<AlgorithmRemote>()
                                        : std::make_unique<AlgorithmRemote>(m_sWorkerPath);
    runner->SetImage(source);
    runner->SetMask(mask);
    runner->m_Params = block.params;
    runner->m_Settings = block.settings;
    runner->m_Params.value_scale = source.m_iBytesPerSample == 2 ? 255.0f / 32768.0f : 1.0f;
    RemoteProgressTask task(*runner);
    if (!m_pProgress->Run(task, kCalmoraProgressDialog.caption))
        throw PhotoshopErrorException(userCanceledErr);
    std::string error;
    if (runner->GetError(error) && !error.empty()) {
        if (IsOutOfMemoryText(error))
            throw std::bad_alloc(); // the host's out-of-memory code, not a message
        throw Exception(error);
    }
}
