// Every thread of a run has a signal stack of its own, so a stack overflow on any of them still
// ends with the crash report and the message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "algorithm/Runner.h"
#include "common/CrashHandler.h"
#include "tests/common/posix/StackOverflow.h"

namespace {

class OverflowingBody : public Runner::Body {
public:
    explicit OverflowingBody(int iThread) : m_iOverflowThread(iThread) {}
    void Process(int iThread) override
    {
        if (iThread == m_iOverflowThread)
            stackoverflow::Overflow(0);
    }
    void FreeWorkingImages() override {}

private:
    int m_iOverflowThread;
};

[[noreturn]] void OverflowOnRunnerThread(int iThread)
{
    char temp[] = "/tmp/runner-crash-XXXXXX";
    setenv("TMPDIR", mkdtemp(temp), 1);
    InstallCrashHandler("Calmora");
    OverflowingBody body(iThread);
    const int32_t threads = 3;
    const RunnerPolicy policy{"Processing thread %i", "calmora-w %i", true, false};
    Runner runner(body, policy, &threads);
    runner.Run();
    sleep(10);
    _exit(3);
}

} // namespace

TEST(RunnerCrash, AStackOverflowOnAnyThreadIsReported)
{
    for (int iThread : {0, 2})
        EXPECT_EXIT(OverflowOnRunnerThread(iThread), ::testing::KilledBySignal(SIGSEGV), "Calmora has crashed\\.")
            << "thread " << iThread;
}
