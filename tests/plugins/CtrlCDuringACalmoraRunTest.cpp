// A Ctrl-C during a Calmora run under the console progress view ends as a cancel while the worker,
// in its own process group, carries on until it is shut down.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "host/posix/ConsoleProgressView.h"
#include "plugins/calmora/CalmoraPlugin.h"
#include "tests/host/FakeHost.h"
#include "tests/host/RecordingMessageBox.h"

namespace {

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
