// Runs the modal filter dialog over a toolkit, with the exception wrapper around every entry into
// the dialog procedure: a standard exception's text (cut to 1023 characters), or "Unknown
// exception" for anything else, ends the dialog with outcome 0 and is shown once it has closed.
#pragma once

#include <cstdint>
#include <string>

#include "ui/DialogWindow.h"
#include "ui/PreviewGeometry.h"
#include "ui/PreviewRenderer.h"

enum class DialogTemplate { CALMORA_ANISO_DIALOG, ACUTIX_DIALOG };

// The dialog as a toolkit sees it.
class ModalClient : public DialogClient {
public:
    // The window exists; the Create message follows.
    virtual void Attach(DialogWindow& window) = 0;
    // The window has been ended and is going.
    virtual void Detach() = 0;
    // What the preview area's paint draws now (the preview area's client size is kPreviewClientSize).
    virtual PaintList PaintPreview() = 0;
};

// What a toolkit supplies: the modal dialog made from a template, owned by the host window.
class DialogToolkit {
public:
    virtual ~DialogToolkit() = default;
    // Makes the window, calls Attach, delivers Create and then every message to Handle until the
    // window has been ended (EndDialog), then calls Detach and returns.
    virtual void RunModal(DialogTemplate which, ModalClient& client) = 0;
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
};

// The outcome: 0 cancelled, 1 store only, 2 filter. The chosen values are left in the renderer's
// m_PreviewParams and m_PreviewSettings.
template <class Plugin>
int32_t ShowFilterDialog(PreviewRenderer<Plugin>& preview, DialogToolkit& toolkit);

// Defined for CalmoraDialog and AcutixDialog in ShowFilterDialog.cpp.
