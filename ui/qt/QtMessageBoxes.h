// Message boxes of the plug-ins as Qt boxes on the GUI thread. While one opened from the dialog's
// code is up, the dialogs drop timer ticks and posted commands, so nothing re-enters the code that
// asked (AlgorithmRemote in the middle of an exchange, say).
#pragma once

#include <memory>

#include "common/MessageBox.h"

class QtMessageBoxPresenter : public MessageBoxPresenter {
public:
    // On the GUI thread: a modal box over the active modal widget. From another thread: the box is
    // handed to the GUI thread and the caller waits for the answer.
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override;
    bool ShowOnCallerThread() const override { return true; }
};

// Counts the boxes up while it lives.
class MessageBoxShowing {
public:
    MessageBoxShowing();
    ~MessageBoxShowing();
    MessageBoxShowing(const MessageBoxShowing&) = delete;
    MessageBoxShowing& operator=(const MessageBoxShowing&) = delete;
    // Whether any box of the plug-in is up.
    static bool Any();
};

// Installs the Qt presenter while it lives, and the one before it again after.
class ScopedQtMessageBoxes {
public:
    ScopedQtMessageBoxes() : m_Scope(std::make_shared<QtMessageBoxPresenter>()) {}

private:
    ScopedMessageBoxPresenter m_Scope;
};
