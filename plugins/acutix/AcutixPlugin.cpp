#include "plugins/acutix/AcutixPlugin.h"

#include "acutix/SharpenKernel.h"
#include "algorithm/InProcessRun.h"
#include "plugins/PluginResourceValues.h"

const AcutixKeyTables& AcutixKeys()
{
    static const AcutixKeyTables tables{acutix::kSharpenParameterTable, acutix::kPluginSettingsTable, kAcutixUuid};
    return tables;
}

AcutixBlock AcutixDefaults() { return AcutixBlock{}; }

std::string AcutixTraits::AboutText()
{
    return "Tone-aware unsharp-mask sharpening in a gamma-adjusted space, with separate strengths for brightening "
           "and darkening.";
}

AcutixPlugin::AcutixPlugin(std::unique_ptr<FilterDialog<AcutixBlock>> dialog, std::unique_ptr<ProgressView> progress)
    : PluginStartFlow(std::move(dialog), std::move(progress),
                      [] { return std::make_unique<InProcessRun<acutix::SharpenKernel>>(acutix::GetProgress); })
{
}
