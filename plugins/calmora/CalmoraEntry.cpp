// Calmora.8bf: the plug-in file's one export. Its resources are in the file's resource sections
// (generated source, linked beside this file).
#include <memory>

#include "plugins/calmora/CalmoraDialog.h"
#include "plugins/calmora/CalmoraPlugin.h"
#include "ui/qt/QtFilterDialog.h"
#include "ui/qt/QtProgressView.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, intptr_t* data,
                                                                  int16_t* result)
{
    // Nothing may escape a C entry, not even a failure to build the plug-in object.
    try {
        // Worker path empty: Calmora-helper.bin beside this file.
        static CalmoraPlugin plugin(std::make_unique<QtFilterDialog<CalmoraDialog>>(),
                                    std::make_unique<QtProgressView>(), std::string());
        RunPluginMain(plugin, selector, record, data, result);
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    }
}
