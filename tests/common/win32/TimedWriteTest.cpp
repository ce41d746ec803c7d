// Timed overlapped writes and the worker's blocking writes on named pipes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "common/PipeWrite.h"
#include "common/SystemErrorText.h"
#include "common/TimedWrite.h"
#include "common/win32/Handle.h"
#include "tests/common/win32/PipePair.h"

namespace {

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i * 31 + i / 65536);
    return data;
}

// Reads the client end until the writer closes.
std::vector<uint8_t> ReadAll(HANDLE handle)
{
    std::vector<uint8_t> received;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<uint8_t> chunk(100000);
    for (;;) {
        DWORD n = 0;
        BOOL ok = ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &n, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            ok = GetOverlappedResult(handle, &overlapped, &n, TRUE);
        if (!ok || n == 0)
            break;
        received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    }
    CloseHandle(overlapped.hEvent);
    return received;
}

} // namespace

TEST(TimedWrite, WritesEverythingToAReaderThatKeepsUp)
{
    PipePair p(false);
    const std::vector<uint8_t> data = Pattern(4 << 20);
    std::vector<uint8_t> received;
    std::thread reader([&] { received = ReadAll(p.client); });
    int error = -1;
    EXPECT_EQ(TimedWrite(PipeOf(p.server), data.data(), data.size(), 1000, error), data.size());
    EXPECT_EQ(error, 0);
    p.CloseServer();
    reader.join();
    EXPECT_EQ(received, data);
}

TEST(TimedWrite, GivesUpWhenTheReaderTakesNothing)
{
    PipePair p(false);
    const std::vector<uint8_t> data(4 << 20);
    int error = 0;
    EXPECT_LT(TimedWrite(PipeOf(p.server), data.data(), data.size(), 200, error), data.size());
    EXPECT_EQ(error, kSystemErrorTimedOut);
}

TEST(TimedWrite, ReaderGoneIsTheBrokenPipe)
{
    PipePair p(false);
    p.CloseClient();
    const char data[] = "data";
    int error = 0;
    EXPECT_EQ(TimedWrite(PipeOf(p.server), data, sizeof(data), 1000, error), 0u);
    EXPECT_EQ(error, kSystemErrorBrokenPipe);
}

TEST(PipeWrite, WritesEverythingAndReportsAReaderThatHasGone)
{
    {
        PipePair p(false);
        const std::vector<uint8_t> data = Pattern(3 << 20);
        std::vector<uint8_t> received;
        std::thread reader([&] { received = ReadAll(p.client); });
        EXPECT_EQ(WriteToPipe(PipeOf(p.server), data.data(), data.size(), true), 0);
        p.CloseServer();
        reader.join();
        EXPECT_EQ(received, data);
    }
    PipePair p(false);
    p.CloseClient();
    EXPECT_EQ(WriteToPipe(PipeOf(p.server), "x", 1, false), kSystemErrorBrokenPipe);
}
