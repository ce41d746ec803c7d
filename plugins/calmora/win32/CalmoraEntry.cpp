// Calmora.8bf on Windows: the plug-in file's one export (listed in plugin.def). Its resources are
// the file's PE resources. Over the host's window it shows its filter dialog (the template
// CALMORA_ANISO_DIALOG) and the progress dialog; a host without a window gets the no-display forms.
#include <memory>

#include "plugins/calmora/CalmoraDialog.h"
#include "plugins/calmora/CalmoraPlugin.h"
#include "plugins/win32/WindowsFilterDialog.h"
#include "plugins/win32/WindowsPluginMain.h"
#include "plugins/win32/WindowsProgressView.h"

extern "C" void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    // Nothing may escape a C entry, not even a failure to build the plug-in object.
    try {
        // Worker path empty: Calmora-helper.exe beside this file.
        static CalmoraPlugin plugin(std::make_unique<WindowsFilterDialog<CalmoraDialog>>("CALMORA_ANISO_DIALOG"),
                                    std::make_unique<WindowsProgressView>(), std::string());
        RunWindowsPluginMain(plugin, selector, record, data, result);
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    }
}
