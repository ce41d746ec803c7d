/*
 * Runs one dialog from start to outcome: the client works on a state that lives here, and the
 * state's error text and outcome are read after the toolkit returns.
 */
#include "ui/ShowFilterDialog.h"

#include "ui/AcutixDialog.h"
#include "ui/CalmoraDialog.h"
#include "ui/FilterDialogClient.h"

template <class Plugin>
int32_t ShowFilterDialog(PreviewRenderer<Plugin>& preview, DialogToolkit& toolkit)
{
    DialogState<Plugin> state;
    state.m_pPreview = &preview;
    {
        // The scope ends the client before the message box opens; the state outlives both.
        FilterDialogClient<Plugin> client(state);
        toolkit.RunModal(Plugin::kCalmora ? DialogTemplate::CALMORA_ANISO_DIALOG : DialogTemplate::ACUTIX_DIALOG,
                         client);
    }
    if (state.m_szError[0] != 0)
        toolkit.ShowMessageBox(state.m_szError, Plugin::kName);
    return state.m_iOutcome;
}

template int32_t ShowFilterDialog<CalmoraDialog>(PreviewRenderer<CalmoraDialog>&, DialogToolkit&);
template int32_t ShowFilterDialog<AcutixDialog>(PreviewRenderer<AcutixDialog>&, DialogToolkit&);
