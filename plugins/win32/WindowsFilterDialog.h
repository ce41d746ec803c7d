// The filter dialog of a Windows plug-in: its Win32 dialog over the host's window, or, for a host
// that gives no window, the no-display form (which says so and cancels).
#pragma once

#include "host/FilterDialog.h"
#include "plugins/win32/HostWindow.h"
#include "ui/win32/Win32FilterDialog.h"

template <class Dialog>
class WindowsFilterDialog : public FilterDialog<ParameterBlock<typename Dialog::Params, typename Dialog::Settings>> {
public:
    using Block = ParameterBlock<typename Dialog::Params, typename Dialog::Settings>;

    // templateName: the dialog resource in the plug-in file (CALMORA_ANISO_DIALOG, ACUTIX_DIALOG).
    explicit WindowsFilterDialog(const char* templateName) : m_Dialog(templateName) {}

    int Show(FilterDialogRequest<Block>& request) override
    {
        if (HostWindow(request.record.platformData) == nullptr)
            return m_NoDisplay.Show(request);
        return m_Dialog.Show(request);
    }

private:
    Win32FilterDialog<Dialog> m_Dialog;
    NoDisplayFilterDialog<Block> m_NoDisplay;
};
