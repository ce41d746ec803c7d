/*
 * Tests a write with a time limit on a pipe against three kinds of reader: one that keeps up, one
 * that takes nothing and one that is gone. The data is far larger than a pipe's usual capacity, so
 * the first two cases cannot finish in a single write and have to wait for room. Besides the byte
 * count and the error code, the last case checks that the thread's signal state is left as it was.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "common/TimedWrite.h"

namespace {

// Only the write end is non-blocking; the reader may still block in read. An end that a test
// closes itself must be set to -1, or the destructor closes it again.
struct NonBlockingPipe {
    int fds[2] = {-1, -1};
    NonBlockingPipe()
    {
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    ~NonBlockingPipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

// A blocked SIGPIPE would stay pending and strike once it is unblocked, so the absence of a crash
// alone proves little.
bool SigpipePending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

TEST(TimedWrite, WritesEverythingToAReaderThatKeepsUp)
{
    NonBlockingPipe p;
    std::vector<uint8_t> data(4 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> received;
    std::thread reader([&] {
        uint8_t chunk[65536];
        ssize_t n;
        while ((n = read(p.fds[0], chunk, sizeof(chunk))) > 0)
            received.insert(received.end(), chunk, chunk + n);
    });
    // Starts at a value other than 0 to show that success sets it.
    int error = -1;
    EXPECT_EQ(TimedWrite(PipeHandle(p.fds[1]), data.data(), data.size(), 1000, error), data.size());
    EXPECT_EQ(error, 0);
    // The reader's loop ends only at the end of the pipe, so joining before this close would hang.
    close(p.fds[1]);
    p.fds[1] = -1;
    reader.join();
    EXPECT_EQ(received, data);
}

TEST(TimedWrite, GivesUpWhenTheReaderTakesNothing)
{
    NonBlockingPipe p;
    std::vector<uint8_t> data(4 << 20);
    int error = 0;
    const auto start = std::chrono::steady_clock::now();
    // Part of the data fits into the pipe, so the count may be above zero but must stay short of
    // the total.
    EXPECT_LT(TimedWrite(PipeHandle(p.fds[1]), data.data(), data.size(), 200, error), data.size());
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

// SIGPIPE keeps its default disposition here, so a write that let it through would end the test.
TEST(TimedWrite, ReaderGoneIsAnErrorAndNeverASignal)
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t before, after;
    // With a null set this only reads the mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);

    NonBlockingPipe p;
    close(p.fds[0]);
    p.fds[0] = -1;
    const char data[] = "data";
    int error = 0;
    EXPECT_EQ(TimedWrite(PipeHandle(p.fds[1]), data, sizeof(data), 1000, error), 0u);
    EXPECT_EQ(error, EPIPE);
    EXPECT_FALSE(SigpipePending());
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
}
