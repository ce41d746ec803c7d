// The console progress view: outcomes as the dialog's, Ctrl-C as Cancel only while it runs, and
// a Ctrl-C during a Calmora run ending as a cancel while the worker, in its own process group,
// carries on until it is shut down.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "FakeHost.h"
#include "RecordingMessageBox.h"
#include "host/posix/ConsoleProgressView.h"
#include "plugins/calmora/CalmoraPlugin.h"

namespace {

class CountingTask : public ProgressTask {
public:
    explicit CountingTask(int finishAfter) : m_iFinishAfter(finishAfter) {}
    void Start() override { ++m_iStarts; }
    bool Poll(float& progress) override
    {
        ++m_iPolls;
        if (m_OnPoll)
            m_OnPoll();
        progress = 0.5f;
        return m_iFinishAfter >= 0 && m_iPolls >= m_iFinishAfter;
    }
    int m_iFinishAfter;
    int m_iStarts = 0;
    int m_iPolls = 0;
    std::function<void()> m_OnPoll;
};

struct sigaction InterruptAction()
{
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    return action;
}

extern "C" void HostsInterruptHandler(int) {}

// A short run is seen at once or within a few milliseconds; a long one at the 50 ms tick.
TEST(ConsoleProgressViewTest, FirstPollsComeSoonerThanTheTick)
{
    const int expected[] = {0, 1, 2, 4, 8, 16, 32, 50, 50};
    for (int poll = 0; poll < 9; ++poll)
        EXPECT_EQ(ProgressPollDelay(poll), expected[poll]) << poll;
    EXPECT_EQ(ProgressPollDelay(1000000), kProgressPollMilliseconds);
}

TEST(ConsoleProgressViewTest, FinishedTaskIsTrueAfterOneStart)
{
    ConsoleProgressView view;
    CountingTask task(3);
    EXPECT_TRUE(view.Run(task, "Sharpening..."));
    EXPECT_EQ(task.m_iStarts, 1);
    EXPECT_EQ(task.m_iPolls, 3);
}

TEST(ConsoleProgressViewTest, CtrlCCancelsAndTheHostsHandlerComesBack)
{
    struct sigaction mine {};
    mine.sa_handler = HostsInterruptHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction saved {};
    sigaction(SIGINT, &mine, &saved);

    ConsoleProgressView view;
    CountingTask task(-1);
    bool defaultAfterFirst = false;
    task.m_OnPoll = [&] {
        if (task.m_iPolls == 2) {
            raise(SIGINT);
            // A second Ctrl-C would take the default action at once.
            defaultAfterFirst = InterruptAction().sa_handler == SIG_DFL;
        }
    };
    EXPECT_FALSE(view.Run(task, "Removing noise..."));
    EXPECT_TRUE(defaultAfterFirst);
    EXPECT_EQ(task.m_iPolls, 2); // the next poll saw the flag
    EXPECT_EQ(InterruptAction().sa_handler, HostsInterruptHandler);

    // Outside the view a Ctrl-C is the host's again: no stale flag cancels the next run.
    CountingTask next(2);
    EXPECT_TRUE(view.Run(next, "Removing noise..."));
    sigaction(SIGINT, &saved, nullptr);
}

// The console view, with a Ctrl-C to this process's group at the third poll of a running task.
class InterruptingView : public ProgressView {
public:
    bool Run(ProgressTask& task, const char* caption) override
    {
        struct Wrapped : ProgressTask {
            ProgressTask& inner;
            int polls = 0;
            explicit Wrapped(ProgressTask& t) : inner(t) {}
            void Start() override { inner.Start(); }
            bool Poll(float& progress) override
            {
                if (++polls == 3)
                    kill(0, SIGINT);
                return inner.Poll(progress);
            }
        } wrapped(task);
        return m_View.Run(wrapped, caption);
    }

private:
    ConsoleProgressView m_View;
};

// In a process group of its own, so the Ctrl-C reaches this process and whatever shares its group.
void CtrlCDuringCalmoraRun()
{
    // Never signal a group this process does not lead: that would reach the test runner.
    if (setpgid(0, 0) != 0 || getpgrp() != getpid())
        _exit(3);
    MessageBoxCapture boxes;
    FakeHost::Options o;
    o.width = 1600;
    o.height = 1200;
    FakeHost host(o);
    CalmoraPlugin plugin(std::make_unique<NoDisplayFilterDialog<CalmoraBlock>>(), std::make_unique<InterruptingView>(),
                         CALMORA_WORKER_PATH);
    int16_t result = 99;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    // A lost worker would have shown its error; a cancel shows nothing.
    _exit(result == userCanceledErr && boxes.Boxes().empty() ? 0 : 10 + static_cast<int>(boxes.Boxes().size()));
}

TEST(ConsoleProgressViewTest, CtrlCDuringACalmoraRunIsACancelNotALostWorker)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CtrlCDuringCalmoraRun(), testing::ExitedWithCode(0), "");
}

} // namespace
