// Message boxes of the plug-ins as system message boxes. A box that must not run on the caller's
// thread gets a thread of its own and no owner window: the caller (the dialog's thread) waits in
// the middle of its work and pumps no messages, so the box neither waits for it nor lets a timer
// tick re-enter the code that asked.
#pragma once

#include <memory>

#include "common/MessageBox.h"

class Win32MessageBoxPresenter : public MessageBoxPresenter {
public:
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override;
};

// Installs the Win32 presenter while it lives, and the console one again after.
class ScopedWin32MessageBoxes {
public:
    ScopedWin32MessageBoxes() { SetMessageBoxPresenter(std::make_shared<Win32MessageBoxPresenter>()); }
    ~ScopedWin32MessageBoxes() { SetMessageBoxPresenter(nullptr); }
    ScopedWin32MessageBoxes(const ScopedWin32MessageBoxes&) = delete;
    ScopedWin32MessageBoxes& operator=(const ScopedWin32MessageBoxes&) = delete;
};
