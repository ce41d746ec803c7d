// Acutix.8bf: the plug-in file's one export. Its resources are in the file's resource sections
// (generated source, linked beside this file).
#include <memory>

#include "plugins/acutix/AcutixDialog.h"
#include "plugins/acutix/AcutixPlugin.h"
#include "ui/qt/QtFilterDialog.h"
#include "ui/qt/QtProgressView.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, void* record, intptr_t* data,
                                                                  int16_t* result)
{
    // Nothing may escape a C entry, not even a failure to build the plug-in object.
    try {
        static AcutixPlugin plugin(std::make_unique<QtFilterDialog<AcutixDialog>>(),
                                   std::make_unique<QtProgressView>());
        RunPluginMain(plugin, selector, record, data, result);
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    }
}
