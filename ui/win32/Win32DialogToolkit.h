// The dialog toolkit over Win32: the filter dialogs as modal dialogs from the module's DIALOGEX
// templates, made with the module's activation context (without one where the system has none),
// owned by the host's window.
#pragma once

#include <windows.h>

#include <string>

#include "ui/ShowFilterDialog.h"

class Win32DialogToolkit : public DialogToolkit {
public:
    // templateName: the dialog resource of `module` (the plug-in's: CALMORA_ANISO_DIALOG, ...).
    Win32DialogToolkit(HWND owner, const char* templateName, HMODULE module);
    void RunModal(ModalClient& client) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;

private:
    HWND m_hOwner;
    std::string m_sTemplate;
    HMODULE m_hModule;
};

// Registers the control classes the filter and progress dialogs use (once per process is enough).
void InitDialogControls();
