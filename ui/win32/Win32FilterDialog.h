// The filter dialog a plug-in offers on Windows: its DIALOGEX template (a resource of the module
// this code is linked into) run modally over the host's window, with the Win32 message boxes while
// it is up. A plug-in that runs its filter in the host's process passes its HostCallLock: every
// window of the host's thread then runs under it while the dialog is up.
//
//     std::make_unique<Win32FilterDialog<CalmoraDialog>>("CALMORA_ANISO_DIALOG")
//     std::make_unique<Win32FilterDialog<AcutixDialog>>("ACUTIX_DIALOG", &hostCallLock)
#pragma once

#include <windows.h>

#include <optional>

#include "host/FilterDialog.h"
#include "host/HostCallLock.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/win32/ActivationContext.h"
#include "ui/win32/HostWindowHook.h"
#include "ui/win32/Win32DialogToolkit.h"
#include "ui/win32/Win32MessageBoxes.h"

template <class Dialog>
class Win32FilterDialog : public FilterDialog<ParameterBlock<typename Dialog::Params, typename Dialog::Settings>> {
public:
    using Block = ParameterBlock<typename Dialog::Params, typename Dialog::Settings>;

    explicit Win32FilterDialog(const char* templateName, HostCallLock* hostWindowLock = nullptr)
        : m_pTemplate(templateName), m_pHostWindowLock(hostWindowLock)
    {
    }

    int Show(FilterDialogRequest<Block>& request) override
    {
        HWND owner = nullptr;
        if (request.record.platformData)
            owner = reinterpret_cast<HWND>(request.record.platformData->hwnd);
        const ScopedWin32MessageBoxes boxes;
        std::optional<ScopedHostWindowHook> hook;
        if (m_pHostWindowLock)
            hook.emplace(*m_pHostWindowLock);
        Win32DialogToolkit toolkit(owner, m_pTemplate, ThisModule());
        PreviewFilterDialog<Dialog> dialog(toolkit);
        return dialog.Show(request);
    }

private:
    const char* m_pTemplate;
    HostCallLock* m_pHostWindowLock;
};
