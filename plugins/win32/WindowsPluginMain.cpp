#include "plugins/win32/WindowsPluginMain.h"

#include <memory>
#include <optional>

#include "plugins/win32/HostWindow.h"
#include "ui/win32/Win32MessageBoxes.h"

HWND CurrentHostWindow() { return gFilterRecord != nullptr ? HostWindow(gFilterRecord->platformData) : nullptr; }

void RunWindowsPluginMain(FilterPlugin& plugin, int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    HWND owner = nullptr;
    if (record != nullptr) {
        owner = selector == filterSelectorAbout
                    ? HostWindow(static_cast<const PlatformData*>(static_cast<AboutRecord*>(record)->platformData))
                    : HostWindow(static_cast<FilterRecord*>(record)->platformData);
    }
    std::optional<ScopedMessageBoxPresenter> boxes;
    if (owner != nullptr)
        boxes.emplace(std::make_shared<Win32OwnedMessageBoxPresenter>(owner));
    RunPluginMain(plugin, selector, record, data, result);
}
