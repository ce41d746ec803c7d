// Acutix.8bf on Windows: the plug-in file's one export (listed in plugin.def). Its resources are
// the file's PE resources. Over the host's window it shows its filter dialog (the template
// ACUTIX_DIALOG) and the progress dialog; a host without a window gets the no-display forms. The
// sharpening runs on threads in the host's process, so both modal dialogs run with the host's
// windows hooked under the plug-in's host-call lock.
#include <memory>

#include "plugins/acutix/AcutixDialog.h"
#include "plugins/acutix/AcutixPlugin.h"
#include "plugins/win32/HostWindowHooked.h"
#include "plugins/win32/WindowsFilterDialog.h"
#include "plugins/win32/WindowsPluginMain.h"
#include "plugins/win32/WindowsProgressView.h"

namespace {

AcutixPlugin& Plugin();

HostCallLock& PluginCallLock() { return Plugin().CallLock(); }

AcutixPlugin& Plugin()
{
    static AcutixPlugin plugin(
        std::make_unique<HookedFilterDialog<AcutixBlock>>(
            std::make_unique<WindowsFilterDialog<AcutixDialog>>("ACUTIX_DIALOG"), PluginCallLock),
        std::make_unique<HookedProgressView>(std::make_unique<WindowsProgressView>(), PluginCallLock));
    return plugin;
}

} // namespace

extern "C" void PluginMain(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    // Nothing may escape a C entry, not even a failure to build the plug-in object.
    try {
        RunWindowsPluginMain(Plugin(), selector, record, data, result);
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    }
}
