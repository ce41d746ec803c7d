// Calmora.8bf on Windows: the plug-in file's one export (listed in plugin.def). Its resources are
// the file's PE resources. Without a dialog toolkit the dialog takes its no-display form and the
// progress shows on the console.
#include <memory>

#include "host/FilterDialog.h"
#include "host/win32/ConsoleProgressView.h"
#include "plugins/calmora/CalmoraPlugin.h"

extern "C" void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    // Nothing may escape a C entry, not even a failure to build the plug-in object.
    try {
        // Worker path empty: Calmora-helper.exe beside this file.
        static CalmoraPlugin plugin(std::make_unique<NoDisplayFilterDialog<CalmoraBlock>>(),
                                    std::make_unique<ConsoleProgressView>(), std::string());
        RunPluginMain(plugin, selector, record, data, result);
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    }
}
