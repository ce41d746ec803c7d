// The Calmora plug-in: the start flow that denoises the host's image through a worker process.
#pragma once

#include <memory>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "host/FilterDialog.h"
#include "host/FilterPlugin.h"
#include "host/ProgressView.h"
#include "host/ScriptingKeys.h"

using CalmoraBlock = ParameterBlock<calmora::SmoothingParameters, calmora::PluginSettings>;
using CalmoraKeyTables = KeyTables<calmora::SmoothingParameters, calmora::PluginSettings>;

const CalmoraKeyTables& CalmoraKeys();
// The defaults of both records (padding zeroed: the block travels byte for byte).
CalmoraBlock CalmoraDefaults();

class CalmoraPlugin : public FilterPlugin {
public:
    // workerPath: the worker program; empty for Calmora-helper.bin beside the plug-in file.
    CalmoraPlugin(std::unique_ptr<FilterDialog<CalmoraBlock>> dialog, std::unique_ptr<ProgressView> progress,
                  std::string workerPath);

    const char* Product() const override { return "Calmora"; }
    std::string AboutText() const override;
    void FilterStart(FilterRecord& record) override;

private:
    std::unique_ptr<FilterDialog<CalmoraBlock>> m_pDialog;
    std::unique_ptr<ProgressView> m_pProgress;
    std::string m_sWorkerPath;
};
