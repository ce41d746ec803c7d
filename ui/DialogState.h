// The block handed to the filter dialog at creation. Nothing of it survives the dialog except the
// outcome and the error text: zoom, pan position and the comparison baseline start afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/FilterDialog.h"
#include "host/SettingsSuggestion.h"
#include "ui/DialogModel.h"
#include "ui/DialogWindow.h"

template <class Plugin>
class PreviewRenderer;

template <class Plugin>
struct DialogState {
    PreviewRenderer<Plugin>* m_pPreview = nullptr;
    DialogModel<typename Plugin::Params, typename Plugin::Settings>* m_pModel = nullptr;
    bool m_bComparing = false; // the right button is held over the preview
    bool m_bDragging = false;  // a left-button pan is in progress
    bool m_bDragMoved = false; // the current pan has moved more than 10 pixels
    CursorHandle m_hHandCursor = nullptr;
    CursorHandle m_hSavedCursor = nullptr;
    int32_t m_iViewX = 0; // image pixel at the top-left of the preview
    int32_t m_iViewY = 0;
    int32_t m_iPressX = 0; // pointer at the left press, dialog client coordinates
    int32_t m_iPressY = 0;
    int32_t m_iPressViewX = 0; // view origin at that press
    int32_t m_iPressViewY = 0;
    int32_t m_iOutcome = kDialogCancelled; // a DialogOutcome
    char m_szError[1024] = {};             // shown after the dialog
    bool m_bAltMode = false;               // OK and Cancel read "&Save" and "&Reset"
    bool m_bSwallowMenuKey = false;
    int32_t m_iFocusedEdit = -1; // the parameter edit with the focus, −1 for none
    int32_t m_iZoom = 0;         // −10 … 10
    // Makes the Auto button's suggestion; empty: the plug-in's own (its trait's MakeSuggestion).
    std::function<std::unique_ptr<SettingsSuggestion<typename Plugin::Params>>()> m_MakeSuggestion;
};
