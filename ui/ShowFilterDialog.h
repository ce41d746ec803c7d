// Runs the modal filter dialog over a toolkit, with the exception wrapper around every entry into
// the dialog procedure: a standard exception's text (cut to 1023 characters), or "Unknown
// exception" for anything else, ends the dialog with outcome 0 and is shown once it has closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/DialogModel.h"
#include "ui/DialogTemplate.h"
#include "ui/DialogWindow.h"
#include "ui/PreviewGeometry.h"
#include "ui/PreviewRenderer.h"

// The dialog as a toolkit sees it.
class ModalClient : public DialogClient {
public:
    // The window's caption and its controls, to build it from.
    virtual std::string Title() const = 0;
    virtual std::vector<ControlInfo> Controls() const = 0;
    // The window exists; the Create message follows.
    virtual void Attach(DialogWindow& window) = 0;
    // The window has been ended and is going.
    virtual void Detach() = 0;
    // What the preview area's paint draws now (the preview area's client size is kPreviewClientSize).
    virtual PaintList PaintPreview() = 0;
};

// What a toolkit supplies: the modal dialog made from the client's controls, owned by the host
// window.
class DialogToolkit {
public:
    virtual ~DialogToolkit() = default;
    // Makes the window, calls Attach, delivers Create and then every message to Handle until the
    // window has been ended (EndDialog), then calls Detach and returns.
    virtual void RunModal(ModalClient& client) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
};

// The outcome: 0 cancelled, 1 store only, 2 filter. The chosen values are left in the model's
// m_PreviewParams and m_PreviewSettings.
template <class Plugin>
int32_t ShowFilterDialog(PreviewRenderer<Plugin>& preview,
                         DialogModel<typename Plugin::Params, typename Plugin::Settings>& model,
                         DialogToolkit& toolkit);

// Instantiated by each plug-in for its dialog trait (ui/ShowFilterDialog.inl).
