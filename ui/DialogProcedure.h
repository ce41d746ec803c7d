// The filter dialog's procedure: receives the dialog's messages and drives the dialog window, the
// dialog's parameter sets and the preview renderer. What it knows of a plug-in comes from the
// plug-in's dialog trait: its parameter tables (edits and option controls), its edit order, its
// defaults and its option string.
//
// Threading: the dialog's thread only. The one cross-thread event, a preview run's end, reaches it
// as a posted timer message.
#pragma once

#include <cstdint>
#include <memory>

#include "host/SettingsSuggestion.h"
#include "ui/DialogMessage.h"
#include "ui/DialogState.h"
#include "ui/DialogWindow.h"
#include "ui/FinishedSignal.h"
#include "ui/PreviewGeometry.h"
#include "ui/PreviewRenderer.h"

template <class Plugin>
class DialogProcedure {
public:
    using Params = typename Plugin::Params;
    using Settings = typename Plugin::Settings;
    using Renderer = PreviewRenderer<Plugin>;
    using Model = DialogModel<Params, Settings>;

    // state.m_pPreview and state.m_pModel must be set; the window lives as long as this object.
    DialogProcedure(DialogState<Plugin>& state, DialogWindow& window);
    ~DialogProcedure();
    DialogProcedure(const DialogProcedure&) = delete;
    DialogProcedure& operator=(const DialogProcedure&) = delete;

    // One message; true when handled (false: the platform's default handling).
    bool Handle(const DialogMessage& message);
    // What the preview area's paint draws now.
    PaintList PaintPreview() const;
    // The dialog is closing: a run that ends later posts nothing, and a suggestion is stopped.
    void Close();

private:
    Renderer& Preview() const { return *m_State.m_pPreview; }
    Model& Sets() const { return *m_State.m_pModel; }
    void FollowAltKey();
    void Create();
    void FillControls(Params block, Settings settings);
    bool Command(int32_t id, int32_t code);
    void EditChanged(int32_t id);
    void SelectionChanged(int32_t id);
    void OptionTextChanged(int32_t id);
    void ButtonClicked(int32_t id);
    void End(int32_t id, int32_t outcome);
    void ApplyAndRestart();
    bool KeyboardMenu(int32_t character);
    bool Timer(int32_t id);
    bool LeftDown(int32_t x, int32_t y);
    bool LeftUp();
    bool RightDown(int32_t x, int32_t y);
    bool RightUp();
    bool MouseMove(int32_t x, int32_t y);
    bool Wheel(int32_t delta, int32_t screenX, int32_t screenY);
    bool Zoom(int32_t delta, int32_t screenX, int32_t screenY);
    void ReleaseGesture();
    void SetView(int32_t x, int32_t y);
    void StartPreview();
    void UpdateProgress();
    void ToggleSuggestion();
    void PollSuggestion();

    DialogState<Plugin>& m_State;
    DialogWindow& m_Window;
    std::shared_ptr<FinishedSignalTarget> m_pTarget = std::make_shared<FinishedSignalTarget>();
    // While the Auto button's suggestion runs; the progress bar is then its.
    std::unique_ptr<SettingsSuggestion<Params>> m_pSuggestion;
};

// Instantiated by each plug-in for its dialog trait (ui/DialogProcedure.inl).
