// Message boxes that must not run on the calling thread (the "Keep trying?" question, crash notes)
// are shown from a short-lived thread of their own while the caller waits. Who shows them is a
// presenter: a dialog toolkit installs its own; without one the console presenter prints the box
// to standard error and answers at once, so nothing without a display waits for ever.
#pragma once

#include <memory>
#include <string>
#include <utility>

enum class MessageBoxType {
    Ok,    // one OK button
    YesNo, // a question
};

enum class MessageBoxAnswer {
    Ok,
    Yes,
    No,
};

// Called on the message box's own thread, or on the caller's when the presenter asks for that;
// blocks until the box is answered.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) = 0;
    // True for a toolkit whose boxes belong on its GUI thread: a box thread that the GUI thread
    // joined would wait for the GUI thread for ever.
    virtual bool ShowOnCallerThread() const { return false; }
};

// Replaces the process's presenter; nullptr restores the console presenter.
void SetMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter);
// The process's presenter now.
std::shared_ptr<MessageBoxPresenter> CurrentMessageBoxPresenter();

// Installs a presenter while it lives and puts back the one it replaced, so that a dialog's
// presenter inside a plug-in call's gives way to the call's again when the dialog ends.
class ScopedMessageBoxPresenter {
public:
    explicit ScopedMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
        : m_pPrevious(CurrentMessageBoxPresenter())
    {
        SetMessageBoxPresenter(std::move(presenter));
    }
    ~ScopedMessageBoxPresenter() { SetMessageBoxPresenter(std::move(m_pPrevious)); }
    ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
    ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

private:
    std::shared_ptr<MessageBoxPresenter> m_pPrevious;
};

// Shows the box from a new thread (or the caller's, see ShowOnCallerThread), waits for it and
// returns the answer.
MessageBoxAnswer MessageBoxOnThread(const std::string& text, const std::string& caption, MessageBoxType type);
