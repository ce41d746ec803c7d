// Calmora.8bf on Windows: the plug-in file's one export (listed in plugin.def). Its resources are
// the file's PE resources. The final run shows the progress dialog over the host's window (the
// console's progress line for a host without one).
#include <memory>

#include "host/FilterDialog.h"
#include "plugins/calmora/CalmoraPlugin.h"
#include "plugins/win32/WindowsPluginMain.h"
#include "plugins/win32/WindowsProgressView.h"

extern "C" void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    // Nothing may escape a C entry, not even a failure to build the plug-in object.
    try {
        // Worker path empty: Calmora-helper.exe beside this file.
        static CalmoraPlugin plugin(std::make_unique<NoDisplayFilterDialog<CalmoraBlock>>(),
                                    std::make_unique<WindowsProgressView>(), std::string());
        RunWindowsPluginMain(plugin, selector, record, data, result);
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    }
}
