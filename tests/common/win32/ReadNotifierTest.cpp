// The notifier on overlapped named pipes: zero-byte reads for the notification, timed reads. No
// time is measured: under Wine waits take as long as they take.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/ReadNotifier.h"
#include "common/SystemErrorText.h"
#include "common/win32/Handle.h"
#include "tests/common/NotificationCounter.h"
#include "tests/common/win32/PipePair.h"

namespace {

class ReadNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pNotifier = std::make_unique<ReadNotifier>(PipeOf(m_Pipe.server),
                                                     std::make_unique<CountingCallback>(m_Counter));
    }
    void TearDown() override { m_pNotifier.reset(); }

    PipePair m_Pipe{true};
    Counter m_Counter;
    std::unique_ptr<ReadNotifier> m_pNotifier;
};

} // namespace

TEST_F(ReadNotifierTest, ReadTimesOutOnASilentPipeAndServesTheNextRequest)
{
    char buffer[8];
    EXPECT_EQ(m_pNotifier->Read(buffer, 0, -1), 0);
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 200), -1);
    EXPECT_EQ(LastSystemError(), kSystemErrorTimedOut);

    m_Pipe.Send("abc");
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 5000), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(ReadNotifierTest, NotifyArmsOneNotificationAndConsumesNoData)
{
    m_pNotifier->Notify();
    m_pNotifier->Notify(); // still the same arming: no second zero-byte read
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_Counter.Count(), 0);

    m_Pipe.Send("hello");
    ASSERT_TRUE(m_Counter.WaitFor(1, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_Counter.Count(), 1);

    char buffer[16];
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 5000), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // Data already waiting when armed is reported at once.
    m_Pipe.Send("x");
    m_pNotifier->Notify();
    EXPECT_TRUE(m_Counter.WaitFor(2, std::chrono::seconds(10)));
}

// A read while armed completes the zero-byte read first and then takes the data.
TEST_F(ReadNotifierTest, AReadWhileArmedTakesTheDataWithoutANotification)
{
    m_pNotifier->Notify();
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_Pipe.Send("late");
    });
    char buffer[8];
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 10000), 4);
    writer.join();
    EXPECT_EQ(std::string(buffer, 4), "late");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_Counter.Count(), 0);
}

TEST_F(ReadNotifierTest, ClosedWriterNotifiesAndFailsTheNextRead)
{
    m_pNotifier->Notify();
    m_Pipe.CloseClient();
    ASSERT_TRUE(m_Counter.WaitFor(1, std::chrono::seconds(10)));
    char buffer[4];
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 1000), -1);
    EXPECT_EQ(LastSystemError(), kSystemErrorBrokenPipe);
}

// Destroying an armed notifier cancels its zero-byte read: the pipe is still usable afterwards.
TEST_F(ReadNotifierTest, DestroyingAnArmedNotifierLeavesThePipeUsable)
{
    m_pNotifier->Notify();
    m_pNotifier.reset();
    m_Pipe.Send("kept");
    Counter other;
    ReadNotifier again(PipeOf(m_Pipe.server), std::make_unique<CountingCallback>(other));
    char buffer[8];
    EXPECT_EQ(again.Read(buffer, sizeof(buffer), 5000), 4);
    EXPECT_EQ(std::string(buffer, 4), "kept");
}
