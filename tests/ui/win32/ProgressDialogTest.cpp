// The Win32 progress dialog through real window messages: its resource against the template the
// other toolkits build from, the bar following the task, the ways it ends, and a question asked
// from inside a poll.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DialogResource.h"
#include "common/Exception.h"
#include "common/MessageBox.h"
#include "host/ProgressDialogTemplate.h"
#include "support/ProcessWindows.h"
#include "ui/win32/Win32ProgressView.h"

namespace {

TEST(ProgressDialogResource, MatchesTheTemplate)
{
    const ProgressDialogTemplate expected = MakeProgressDialogTemplate("Removing noise...");
    const ResourceDialog d = ReadDialogResource("PROGRESS");
    EXPECT_EQ(d.caption, expected.caption);
    EXPECT_EQ(d.x, expected.x);
    EXPECT_EQ(d.y, expected.y);
    EXPECT_EQ(d.width, expected.width);
    EXPECT_EQ(d.height, expected.height);
    EXPECT_EQ(d.font, expected.font);
    EXPECT_EQ(d.pointSize, expected.pointSize);
    // Pop-up with caption and modal frame, centred by the system, shell font.
    const uint32_t bits[] = {static_cast<uint32_t>(WS_POPUP), WS_CAPTION, DS_MODALFRAME, DS_CENTER, DS_SHELLFONT};
    for (uint32_t bit : bits)
        EXPECT_EQ(d.style & bit, bit) << std::hex << bit;
    ASSERT_EQ(d.controls.size(), expected.controls.size());
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const ResourceControl& c = d.controls[i];
        const DialogControlTemplate& e = expected.controls[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(c.text, e.text);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.width, e.width);
        EXPECT_EQ(c.height, e.height);
        EXPECT_EQ((c.style & (WS_CHILD | WS_VISIBLE)), static_cast<uint32_t>(WS_CHILD | WS_VISIBLE));
        if (e.kind == DialogControlTemplate::Kind::PushButton) {
            EXPECT_EQ(c.className, "#128"); // the button class
            EXPECT_EQ(c.style & 0xF, static_cast<uint32_t>(BS_PUSHBUTTON));
        } else {
            // Class names compare without case (the resource compiler writes them in capitals).
            EXPECT_EQ(lstrcmpiA(c.className.c_str(), PROGRESS_CLASSA), 0) << c.className;
            EXPECT_EQ((c.style & PBS_SMOOTH) != 0, e.smooth);
        }
    }
}

// ---- The dialog ----

HWND FindDialog(const char* caption) { return FindProcessWindow("#32770", caption); }

// A task that reports the given progress, one value per poll, and then ends; each poll first
// notes what the dialog shows and runs the case's action.
class ScriptedTask : public ProgressTask {
public:
    ScriptedTask(const char* caption, std::vector<float> progress) : m_Caption(caption), m_Progress(std::move(progress))
    {
    }
    void Start() override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    bool Poll(float& progress) override
    {
        reentered = reentered || m_bInPoll;
        m_bInPoll = true;
        const HWND dialog = FindDialog(m_Caption);
        PBRANGE range{};
        SendDlgItemMessageA(dialog, kProgressBarId, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        ranges.push_back({range.iLow, range.iHigh});
        shown.push_back(static_cast<int>(SendDlgItemMessageA(dialog, kProgressBarId, PBM_GETPOS, 0, 0)));
        const int poll = polls++;
        if (onPoll)
            onPoll(dialog, poll);
        m_bInPoll = false;
        if (poll >= static_cast<int>(m_Progress.size()))
            return true;
        progress = m_Progress[static_cast<size_t>(poll)];
        return false;
    }

    std::function<void()> onStart;
    std::function<void(HWND, int)> onPoll;
    int starts = 0, polls = 0;
    bool reentered = false;
    std::vector<int> shown;
    std::vector<std::pair<int, int>> ranges;

private:
    const char* m_Caption;
    std::vector<float> m_Progress;
    bool m_bInPoll = false;
};

TEST(ProgressDialog, TheBarFollowsTheTaskUntilItEnds)
{
    for (const char* caption : {"Removing noise...", "Sharpening..."}) {
        ScriptedTask task(caption, {0.25f, 0.5f, 0.9999f});
        Win32ProgressView view;
        EXPECT_TRUE(view.Run(task, caption));
        EXPECT_EQ(task.starts, 1);
        // The caption is the plug-in's; every poll finds the dialog by it.
        EXPECT_EQ(task.shown, (std::vector<int>{0, 250, 500, 999})) << caption;
        for (const auto& range : task.ranges)
            EXPECT_EQ(range, (std::pair<int, int>{0, kProgressRange}));
        EXPECT_EQ(FindDialog(caption), nullptr);
    }
}

TEST(ProgressDialog, CancelEndsItWithoutWaitingForTheTask)
{
    ScriptedTask task("Removing noise...", std::vector<float>(1000, 0.1f));
    task.onPoll = [](HWND dialog, int poll) {
        if (poll == 2)
            PostMessageA(GetDlgItem(dialog, kProgressCancelId), BM_CLICK, 0, 0);
    };
    Win32ProgressView view;
    EXPECT_FALSE(view.Run(task, "Removing noise..."));
    EXPECT_GE(task.polls, 3);
    EXPECT_LT(task.polls, 10);
    EXPECT_EQ(FindDialog("Removing noise..."), nullptr);
}

TEST(ProgressDialog, WhatTheTaskThrowsLeavesTheViewAfterTheDialogCloses)
{
    struct Case {
        const char* what;
        bool inStart;
    };
    for (const Case& c : {Case{"from the start", true}, Case{"from a poll", false}}) {
        ScriptedTask task("Sharpening...", {0.5f, 0.5f});
        if (c.inStart)
            task.onStart = [] { throw Exception("worker gone"); };
        else
            task.onPoll = [](HWND, int poll) {
                if (poll == 1)
                    throw Exception("worker gone");
            };
        Win32ProgressView view;
        try {
            view.Run(task, "Sharpening...");
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "worker gone") << c.what;
        }
        EXPECT_EQ(task.polls, c.inStart ? 0 : 2) << c.what;
        EXPECT_EQ(FindDialog("Sharpening..."), nullptr) << c.what;
    }
}

// The remote run asks "Keep trying?" from inside a poll when the worker stops reading. The box
// has its own thread; the dialog waits for the answer without another poll and goes on after.
TEST(ProgressDialog, AQuestionFromAPollIsAnsweredAndTheDialogGoesOn)
{
    const char kText[] = "There was a problem processing the image.  Keep trying?";
    for (const auto answer : {IDYES, IDNO}) {
        std::vector<MessageBoxAnswer> answers;
        ScriptedTask task("Removing noise...", {0.2f, 0.4f, 0.6f});
        task.onPoll = [&](HWND, int poll) {
            if (poll != 1)
                return;
            std::atomic<bool> asked{false};
            std::thread user([&] {
                HWND box = nullptr;
                for (int i = 0; i < 500 && !box; ++i, Sleep(10))
                    box = FindDialog("Calmora");
                if (box)
                    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
                asked = box != nullptr;
            });
            answers.push_back(MessageBoxOnThread(kText, "Calmora", MessageBoxType::YesNo));
            user.join();
            EXPECT_TRUE(asked);
        };
        Win32ProgressView view;
        EXPECT_TRUE(view.Run(task, "Removing noise..."));
        EXPECT_FALSE(task.reentered);
        EXPECT_EQ(task.polls, 4);
        EXPECT_EQ(answers,
                  std::vector<MessageBoxAnswer>{answer == IDYES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No});
    }
}

} // namespace
