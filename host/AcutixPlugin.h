// The Acutix plug-in: the start flow that sharpens the host's image on threads in the host's
// process.
#pragma once

#include <memory>
#include <string>

#include "acutix/SharpenParameters.h"
#include "host/FilterDialog.h"
#include "host/FilterPlugin.h"
#include "host/HostCallLock.h"
#include "host/ProgressView.h"
#include "host/ScriptingKeys.h"

using AcutixBlock = ParameterBlock<acutix::SharpenParameters, acutix::PluginSettings>;
using AcutixKeyTables = KeyTables<acutix::SharpenParameters, acutix::PluginSettings>;

const AcutixKeyTables& AcutixKeys();
AcutixBlock AcutixDefaults();

class AcutixPlugin : public FilterPlugin {
public:
    AcutixPlugin(std::unique_ptr<FilterDialog<AcutixBlock>> dialog, std::unique_ptr<ProgressView> progress);

    const char* Product() const override { return "Acutix"; }
    std::string AboutText() const override;
    void FilterStart(FilterRecord& record) override;

    // Held around advanceState; a dialog toolkit holds it around the host's window code.
    HostCallLock& CallLock() { return m_HostCallLock; }

private:
    std::unique_ptr<FilterDialog<AcutixBlock>> m_pDialog;
    std::unique_ptr<ProgressView> m_pProgress;
    HostCallLock m_HostCallLock;
};
