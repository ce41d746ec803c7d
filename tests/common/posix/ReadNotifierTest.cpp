#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CrashHandler.h"
#include "common/ReadNotifier.h"
#include "tests/common/NotificationCounter.h"
#include "tests/common/posix/StackOverflow.h"

namespace {

class ReadNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe2(m_Fds, O_CLOEXEC), 0);
        m_pNotifier = std::make_unique<ReadNotifier>(PipeHandle(m_Fds[0]),
                                                     std::make_unique<CountingCallback>(m_Counter));
    }
    void TearDown() override
    {
        m_pNotifier.reset();
        close(m_Fds[0]);
        if (m_Fds[1] >= 0)
            close(m_Fds[1]);
    }
    void Send(const char* text) { ASSERT_EQ(write(m_Fds[1], text, strlen(text)), static_cast<ssize_t>(strlen(text))); }
    void CloseWriter()
    {
        close(m_Fds[1]);
        m_Fds[1] = -1;
    }

    int m_Fds[2] = {-1, -1};
    Counter m_Counter;
    std::unique_ptr<ReadNotifier> m_pNotifier;
};

} // namespace

TEST_F(ReadNotifierTest, ReadTimesOutOnASilentPipeAndServesTheNextRequest)
{
    char buffer[8];
    EXPECT_EQ(m_pNotifier->Read(buffer, 0, -1), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 200), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

    Send("abc");
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 1000), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(ReadNotifierTest, NotifyArmsOneNotificationAndConsumesNoData)
{
    m_pNotifier->Notify();
    m_pNotifier->Notify(); // still the same arming
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_Counter.Count(), 0);

    Send("hello");
    ASSERT_TRUE(m_Counter.WaitFor(1, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_Counter.Count(), 1);

    char buffer[16];
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 1000), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // Data already waiting when armed is reported at once.
    Send("x");
    m_pNotifier->Notify();
    EXPECT_TRUE(m_Counter.WaitFor(2, std::chrono::seconds(5)));
}

TEST_F(ReadNotifierTest, ClosedWriterNotifiesAndFailsTheNextRead)
{
    m_pNotifier->Notify();
    CloseWriter();
    ASSERT_TRUE(m_Counter.WaitFor(1, std::chrono::seconds(5)));
    char buffer[4];
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 1000), -1);
    EXPECT_EQ(errno, EPIPE);
}

namespace {

class OverflowingCallback : public ReadNotifier::Callback {
public:
    void ReadNotification(ReadNotifier&) override { stackoverflow::Overflow(0); }
};

[[noreturn]] void OverflowOnTheNotifiersThread(const std::string& temp)
{
    setenv("TMPDIR", temp.c_str(), 1);
    InstallCrashHandler("Calmora");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        _exit(4);
    ReadNotifier notifier(PipeHandle(fds[0]), std::make_unique<OverflowingCallback>());
    notifier.Notify();
    if (write(fds[1], "x", 1) != 1)
        _exit(4);
    sleep(10);
    _exit(3);
}

} // namespace

// The notifier's thread has a signal stack of its own: an overflow there still reaches the user.
TEST(ReadNotifierCrash, AStackOverflowOnTheNotifiersThreadIsReported)
{
    char temp[] = "/tmp/notifier-crash-XXXXXX";
    const std::string folder = mkdtemp(temp);
    EXPECT_EXIT(OverflowOnTheNotifiersThread(folder), ::testing::KilledBySignal(SIGSEGV), "Calmora has crashed\\.");
    std::system(("rm -rf '" + folder + "'").c_str());
}
