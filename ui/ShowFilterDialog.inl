// The modal dialog's run, included where a plug-in instantiates it for its dialog trait.
#pragma once

#include "ui/FilterDialogClient.h"
#include "ui/ShowFilterDialog.h"

template <class Plugin>
int32_t ShowFilterDialog(PreviewRenderer<Plugin>& preview,
                         DialogModel<typename Plugin::Params, typename Plugin::Settings>& model, DialogToolkit& toolkit)
{
    DialogState<Plugin> state;
    state.m_pPreview = &preview;
    state.m_pModel = &model;
    {
        FilterDialogClient<Plugin> client(state);
        toolkit.RunModal(client);
    }
    if (state.m_szError[0] != 0)
        toolkit.ShowMessageBox(state.m_szError, Plugin::kName);
    return state.m_iOutcome;
}
