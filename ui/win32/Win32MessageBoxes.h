// Message boxes of the plug-ins as system message boxes, in two forms.
//
// While a dialog of ours runs, a box gets a thread of its own and no owner window: the caller (the
// dialog's thread) waits in the middle of its work and pumps no messages, so the box neither waits
// for it nor lets a timer tick re-enter the code that asked.
//
// Outside the dialogs (the about box, the error of a call) the box belongs to the host's window and
// runs on the caller's thread, the host's, which is free to run the box's modal loop.
#pragma once

#include <windows.h>

#include <memory>

#include "common/MessageBox.h"

class Win32MessageBoxPresenter : public MessageBoxPresenter {
public:
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override;
};

class Win32OwnedMessageBoxPresenter : public MessageBoxPresenter {
public:
    explicit Win32OwnedMessageBoxPresenter(HWND owner) : m_hOwner(owner) {}
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override;
    bool ShowOnCallerThread() const override { return true; }

private:
    HWND m_hOwner;
};

// Installs the dialogs' presenter while it lives, and the one before it again after.
class ScopedWin32MessageBoxes {
public:
    ScopedWin32MessageBoxes() : m_Scope(std::make_shared<Win32MessageBoxPresenter>()) {}

private:
    ScopedMessageBoxPresenter m_Scope;
};
