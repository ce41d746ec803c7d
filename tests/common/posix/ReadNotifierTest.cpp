#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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
        // The notifier goes first, while its pipe is still open and the counter its callback
        // refers to still exists.
        m_pNotifier.reset();
        close(m_Fds[0]);
        if (m_Fds[1] >= 0)
            close(m_Fds[1]);
    }
    void Send(const char* text) { ASSERT_EQ(write(m_Fds[1], text, strlen(text)), static_cast<ssize_t>(strlen(text))); }
    void CloseWriter()
    {
        close(m_Fds[1]);
        // Marks the end as closed, so TearDown does not close a descriptor number that may by then
        // belong to something else.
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
    // A request for no bytes returns at once, even with -1 as the limit and nothing in the pipe.
    EXPECT_EQ(m_pNotifier->Read(buffer, 0, -1), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 200), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // Slightly below the 200 requested, to leave room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

    Send("abc");
    // Returns the three bytes that are there and does not wait for the buffer of eight to fill;
    // the earlier timeout must not affect this request.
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
    // Gives a wrong second notification time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_Counter.Count(), 1);

    char buffer[16];
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 1000), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // Data already waiting when armed is reported at once.
    Send("x");
    m_pNotifier->Notify();
    // The second in total: the first came from "hello".
    EXPECT_TRUE(m_Counter.WaitFor(2, std::chrono::seconds(5)));
}

TEST_F(ReadNotifierTest, ClosedWriterNotifiesAndFailsTheNextRead)
{
    m_pNotifier->Notify();
    CloseWriter();
    ASSERT_TRUE(m_Counter.WaitFor(1, std::chrono::seconds(5)));
    char buffer[4];
    // A plain read would report the end of the pipe as 0; here it is a failure with EPIPE.
    EXPECT_EQ(m_pNotifier->Read(buffer, sizeof(buffer), 1000), -1);
    EXPECT_EQ(errno, EPIPE);
}

// Bytes that wait in the notifier's buffer come before the end of the stream, whatever the size
// of the reads that take them.
TEST_F(ReadNotifierTest, BytesBeforeTheEndAreReadFirst)
{
    Send("abc");
    CloseWriter();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the thread has seen both
    char small[1];
    EXPECT_EQ(m_pNotifier->Read(small, 1, 1000), 1);
    EXPECT_EQ(small[0], 'a');
    std::vector<char> large(1 << 20);
    EXPECT_EQ(m_pNotifier->Read(large.data(), static_cast<int>(large.size()), 1000), 2);
    EXPECT_EQ(std::string(large.data(), 2), "bc");
    EXPECT_EQ(m_pNotifier->Read(large.data(), static_cast<int>(large.size()), 1000), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(m_pNotifier->Read(small, 1, 1000), -1);
    EXPECT_EQ(errno, EPIPE);
}

// A stream much longer than the notifier's buffer, written in uneven pieces ahead of the reader
// (so the buffer fills and waits for room) and read back in small and large reads alike, arrives
// whole and in order.
TEST_F(ReadNotifierTest, ALongStreamArrivesInOrderWhateverTheReadSizes)
{
    std::vector<uint8_t> sent(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::thread writer([&] {
        const size_t pieces[] = {1, 5, 4096, 70000, 3, 300000, 65536, 1 << 20};
        size_t at = 0;
        for (size_t i = 0; at < sent.size(); ++i) {
            const size_t n = std::min(pieces[i % std::size(pieces)], sent.size() - at);
            ASSERT_EQ(write(m_Fds[1], sent.data() + at, n), static_cast<ssize_t>(n));
            at += n;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the buffer fills meanwhile

    const int reads[] = {4, 1, 1 << 20, 20, 262144, 7, 100000, 300000, 1};
    std::vector<uint8_t> received(sent.size());
    size_t at = 0;
    for (size_t i = 0; at < received.size(); ++i) {
        const int n = static_cast<int>(std::min<size_t>(reads[i % std::size(reads)], received.size() - at));
        const int got = m_pNotifier->Read(received.data() + at, n, 5000);
        ASSERT_GT(got, 0) << "read " << i << " at byte " << at;
        ASSERT_LE(got, n);
        at += static_cast<size_t>(got);
    }
    writer.join();
    EXPECT_EQ(received, sent);
    CloseWriter();
    char after;
    EXPECT_EQ(m_pNotifier->Read(&after, 1, 1000), -1);
    EXPECT_EQ(errno, EPIPE);
}

// A large read that times out leaves the notifier able to serve the bytes that come later.
TEST_F(ReadNotifierTest, ALargeReadTimesOutAndTheNextReadGetsTheBytes)
{
    std::vector<char> large(1 << 20);
    EXPECT_EQ(m_pNotifier->Read(large.data(), static_cast<int>(large.size()), 100), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    Send("late");
    EXPECT_EQ(m_pNotifier->Read(large.data(), static_cast<int>(large.size()), 1000), 4);
    EXPECT_EQ(std::string(large.data(), 4), "late");
}

namespace {

class OverflowingCallback : public ReadNotifier::Callback {
public:
    // Runs on the notifier's thread, so it is that thread's stack that runs out.
    void ReadNotification(ReadNotifier&) override { stackoverflow::Overflow(0); }
};

[[noreturn]] void OverflowOnTheNotifiersThread(const std::string& temp)
{
    setenv("TMPDIR", temp.c_str(), 1);
    InstallCrashHandler("Calmora");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        _exit(4);
    // The handler is already installed when the notifier starts its work, and the byte is sent
    // only after arming.
    ReadNotifier notifier(PipeHandle(fds[0]), std::make_unique<OverflowingCallback>());
    notifier.Notify();
    if (write(fds[1], "x", 1) != 1)
        _exit(4);
    // Keeps the process alive while the other thread crashes. Exit codes 3 and 4 both fail the
    // check for SIGSEGV, and tell a missing crash from a failed setup.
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
