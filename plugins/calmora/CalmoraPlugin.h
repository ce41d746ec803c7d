// The Calmora plug-in: the shared start flow, with the smoothing run in a worker process.
#pragma once

#include <memory>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "host/PluginStartFlow.h"

using CalmoraBlock = ParameterBlock<calmora::SmoothingParameters, calmora::PluginSettings>;
using CalmoraKeyTables = KeyTables<calmora::SmoothingParameters, calmora::PluginSettings>;

const CalmoraKeyTables& CalmoraKeys();
// The defaults of both records (padding zeroed: the block travels byte for byte).
CalmoraBlock CalmoraDefaults();

struct CalmoraTraits {
    using Params = calmora::SmoothingParameters;
    using Settings = calmora::PluginSettings;
    static constexpr const char* kName = "Calmora";
    static constexpr const char* kProgressCaption = "Removing noise...";
    static constexpr bool kHoldsHostCallLock = false;
    static constexpr bool kLogsHostSteps = true;
    static const CalmoraKeyTables& Keys() { return CalmoraKeys(); }
    static CalmoraBlock Defaults() { return CalmoraDefaults(); }
    static std::string AboutText();
};

class CalmoraPlugin : public PluginStartFlow<CalmoraTraits> {
public:
    // workerPath: the worker program; empty for Calmora-helper.bin beside the plug-in file.
    CalmoraPlugin(std::unique_ptr<FilterDialog<CalmoraBlock>> dialog, std::unique_ptr<ProgressView> progress,
                  std::string workerPath);
};
