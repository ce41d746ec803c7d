// The Acutix plug-in: the shared start flow, with the sharpening on threads in the host's process
// and advanceState under the host-call lock.
#pragma once

#include <memory>
#include <string>

#include "acutix/SharpenParameters.h"
#include "host/PluginStartFlow.h"

using AcutixBlock = ParameterBlock<acutix::SharpenParameters, acutix::PluginSettings>;
using AcutixKeyTables = KeyTables<acutix::SharpenParameters, acutix::PluginSettings>;

const AcutixKeyTables& AcutixKeys();
AcutixBlock AcutixDefaults();

struct AcutixTraits {
    using Params = acutix::SharpenParameters;
    using Settings = acutix::PluginSettings;
    static constexpr const char* kName = "Acutix";
    static constexpr const char* kProgressCaption = "Sharpening...";
    static constexpr bool kHoldsHostCallLock = true;
    static constexpr bool kLogsHostSteps = false;
    static const AcutixKeyTables& Keys() { return AcutixKeys(); }
    static AcutixBlock Defaults() { return AcutixDefaults(); }
    static std::string AboutText();
};

class AcutixPlugin : public PluginStartFlow<AcutixTraits> {
public:
    AcutixPlugin(std::unique_ptr<FilterDialog<AcutixBlock>> dialog, std::unique_ptr<ProgressView> progress);
    // The sharpening runs in the host's process.
    CrashGuard CrashGuardKind() const override { return CrashGuard::ModuleGuard; }
};
