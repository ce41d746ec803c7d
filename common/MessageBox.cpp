#include "common/MessageBox.h"

#include <mutex>
#include <thread>

#include "common/AlternateSignalStack.h"
#include "common/ConsoleMessageBox.h"

namespace {

// The one presenter of the process; shared so that a box still showing keeps its presenter alive
// while another is installed.
struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<MessageBoxPresenter> presenter = std::make_shared<ConsoleMessageBox>();
};

PresenterSlot& Slot()
{
    static PresenterSlot slot;
    return slot;
}

} // namespace

std::shared_ptr<MessageBoxPresenter> CurrentMessageBoxPresenter()
{
    PresenterSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    return slot.presenter;
}

void SetMessageBoxPresenter(std::shared_ptr<MessageBoxPresenter> presenter)
{
    if (!presenter)
        presenter = std::make_shared<ConsoleMessageBox>();
    PresenterSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    slot.presenter = std::move(presenter);
}

MessageBoxAnswer MessageBoxOnThread(const std::string& text, const std::string& caption, MessageBoxType type)
{
    std::shared_ptr<MessageBoxPresenter> presenter = CurrentMessageBoxPresenter();
    if (presenter->ShowOnCallerThread())
        return presenter->Show(text, caption, type);
    MessageBoxAnswer answer = MessageBoxAnswer::No;
    std::thread box([&] {
        const AlternateSignalStack signalStack; // as on every thread we start: a crash here is reported
        answer = presenter->Show(text, caption, type);
    });
    box.join();
    return answer;
}
