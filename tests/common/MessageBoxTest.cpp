#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "common/ConsoleMessageBox.h"
#include "common/MessageBox.h"

namespace {

// Runs f with standard error sent to a temporary file and returns what was written.
template <class F>
std::string CaptureStandardError(F f)
{
    // Text still buffered from before would otherwise land in the capture.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    f();
    // Must precede the restoring dup2, or buffered output of f would go to the real stream and be
    // missing from the result.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

class RecordingPresenter : public MessageBoxPresenter {
public:
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType) override
    {
        m_Thread = std::this_thread::get_id();
        m_sText = caption + "|" + text;
        return MessageBoxAnswer::Yes;
    }
    std::thread::id m_Thread;
    std::string m_sText;
};

} // namespace

TEST(MessageBox, ConsoleBoxPrintsAndAnswersSoNothingWaits)
{
    ConsoleMessageBox console;
    // Each variable starts with an answer the box must not give, so a Show that sets nothing fails
    // the checks.
    MessageBoxAnswer ok = MessageBoxAnswer::No, question = MessageBoxAnswer::Yes;
    const std::string printed = CaptureStandardError([&] {
        ok = console.Show("Done.", "Calmora", MessageBoxType::Ok);
        question = console.Show("Keep trying?", "Calmora", MessageBoxType::YesNo);
    });
    EXPECT_EQ(ok, MessageBoxAnswer::Ok);
    EXPECT_EQ(question, MessageBoxAnswer::No);
    EXPECT_EQ(printed, "Calmora: Done.\nCalmora: Keep trying? [answered No]\n");
}

TEST(MessageBox, BoxIsShownFromAThreadOfItsOwn)
{
    auto presenter = std::make_shared<RecordingPresenter>();
    SetMessageBoxPresenter(presenter);
    EXPECT_EQ(MessageBoxOnThread("Keep trying?", "Calmora", MessageBoxType::YesNo), MessageBoxAnswer::Yes);
    // Our own shared pointer keeps the presenter alive, so its records can still be read below.
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(presenter->m_sText, "Calmora|Keep trying?");
    EXPECT_NE(presenter->m_Thread, std::this_thread::get_id());
}

// A dialog's presenter inside a plug-in call's: when the dialog ends, the call's shows the boxes
// again, and after the call the console's.
TEST(MessageBox, ScopedPresentersPutBackTheOneTheyReplaced)
{
    const std::shared_ptr<MessageBoxPresenter> console = CurrentMessageBoxPresenter();
    auto call = std::make_shared<RecordingPresenter>();
    auto dialog = std::make_shared<RecordingPresenter>();
    {
        const ScopedMessageBoxPresenter callScope(call);
        {
            const ScopedMessageBoxPresenter dialogScope(dialog);
            MessageBoxOnThread("Keep trying?", "Calmora", MessageBoxType::YesNo);
        }
        MessageBoxOnThread("Worker failed", "Calmora", MessageBoxType::Ok);
    }
    EXPECT_EQ(dialog->m_sText, "Calmora|Keep trying?");
    EXPECT_EQ(call->m_sText, "Calmora|Worker failed");
    EXPECT_EQ(CurrentMessageBoxPresenter(), console);
}
