#include "plugins/calmora/CalmoraPlugin.h"

#include "common/SimdPath.h"
#include "plugins/PluginResourceValues.h"
#include "plugins/calmora/CalmoraSuggestion.h"
#include "worker/RemoteRun.h"

const CalmoraKeyTables& CalmoraKeys()
{
    static const CalmoraKeyTables tables{calmora::kSmoothingParameterTable, calmora::kPluginSettingsTable, kCalmoraUuid,
                                         kCalmoraSuggestKey};
    return tables;
}

CalmoraBlock CalmoraDefaults()
{
    CalmoraBlock block{};
    calmora::SetDefaults(block.params);
    calmora::SetDefaults(block.settings);
    return block;
}

std::string CalmoraTraits::AboutText()
{
    return "Edge-preserving noise removal: anisotropic smoothing along the image's contours, driven by structure "
           "tensors.";
}

CalmoraPlugin::CalmoraPlugin(std::unique_ptr<FilterDialog<CalmoraBlock>> dialog, std::unique_ptr<ProgressView> progress,
                             std::string workerPath)
    : PluginStartFlow(
          std::move(dialog), std::move(progress),
          [path = workerPath] {
              // The worker decides its vector path from the same CALMORA_SIMD, but its
              // standard error is not the user's: a value that cannot be followed is
              // said here.
              ProcessSimdPath();
              return std::make_unique<RemoteRun>(path);
          },
          [path = workerPath] { return std::make_unique<CalmoraSuggestion>(path); })
{
}
