/*
 * Shows message boxes on the GUI thread whichever thread asks, and counts the boxes that are up.
 * Show answers by itself when there is no application, calls ShowHere directly on the GUI thread,
 * and otherwise queues it there and waits. ShowHere holds a MessageBoxShowing around the box's
 * nested event loop, so timer code that still runs in that loop can test Any() and hold back.
 */
#include "ui/qt/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>

namespace {

std::atomic<int> g_iShowing{0}; // boxes up, on the GUI thread

MessageBoxAnswer ShowHere(const std::string& text, const std::string& caption, MessageBoxType type)
{
    MessageBoxShowing showing;
    const bool question = type == MessageBoxType::YesNo;
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(text), question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    QApplication::activeModalWidget());
    box.setObjectName("plugin message box");
    const int button = box.exec();
    if (!question)
        return MessageBoxAnswer::Ok;
    // Closing the box without choosing Yes also counts as No.
    return button == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

} // namespace

MessageBoxShowing::MessageBoxShowing() { ++g_iShowing; }
MessageBoxShowing::~MessageBoxShowing() { --g_iShowing; }
bool MessageBoxShowing::Any() { return g_iShowing > 0; }

MessageBoxAnswer QtMessageBoxPresenter::Show(const std::string& text, const std::string& caption, MessageBoxType type)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) // the host's application has gone: nobody could answer
        return type == MessageBoxType::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
    // This case must be split off first: a blocking queued call to the caller's own thread would
    // deadlock.
    if (QThread::currentThread() == application->thread())
        return ShowHere(text, caption, type);
    MessageBoxAnswer answer = MessageBoxAnswer::No;
    QMetaObject::invokeMethod(
        application, [&] { answer = ShowHere(text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}
