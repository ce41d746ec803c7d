// Every thread of a run has a signal stack of its own, so a stack overflow on any of them still
// ends with the crash report and the message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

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

[[noreturn]] void OverflowOnRunnerThread(const std::string& temp, int iThread)
{
    setenv("TMPDIR", temp.c_str(), 1);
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
    char temp[] = "/tmp/runner-crash-XXXXXX";
    const std::string folder = mkdtemp(temp);
    for (int iThread : {0, 2})
        EXPECT_EXIT(OverflowOnRunnerThread(folder, iThread), ::testing::KilledBySignal(SIGSEGV),
                    "Calmora has crashed\\.")
            << "thread " << iThread;
    std::system(("rm -rf '" + folder + "'").c_str());
}
