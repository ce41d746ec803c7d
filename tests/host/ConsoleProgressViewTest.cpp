// The console progress view: outcomes as the dialog's, Ctrl-C as Cancel only while it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "host/posix/ConsoleProgressView.h"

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

} // namespace
