// The real worker driven byte by byte through its pipes, as a client the protocol allows but the
// plug-in does not resemble.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "calmora/SmoothingParameters.h"
#include "common/TimedWrite.h"
#include "worker/Protocol.h"
#include "worker/WorkerProcess.h"

namespace {

using namespace std::chrono_literals;

// Only a worker that has stopped makes a wait this long: the time counts from the last progress.
constexpr int kTimeoutMs = 60000;

class PipeSource : public worker::ByteSource {
public:
    explicit PipeSource(PipeHandle pipe) : m_iFd(static_cast<int>(pipe.Native())) {}
    bool ReadExact(void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        while (n > 0) {
            pollfd p = {m_iFd, POLLIN, 0};
            if (poll(&p, 1, kTimeoutMs) != 1)
                return false;
            const ssize_t got = read(m_iFd, bytes, n);
            if (got <= 0)
                return false;
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_iFd;
};

class PipeSink : public worker::ByteSink {
public:
    explicit PipeSink(PipeHandle pipe) : m_Pipe(pipe) {}
    bool WriteAll(const void* data, size_t n) override
    {
        int error = 0;
        return TimedWrite(m_Pipe, data, n, kTimeoutMs, error) == n;
    }

private:
    PipeHandle m_Pipe;
};

// A polling wait that fails once what it watches has not changed for kTimeoutMs.
class NoProgressLimit {
public:
    // Sleeps a little; false when count has stayed the same for too long.
    bool Wait(size_t count)
    {
        const auto now = std::chrono::steady_clock::now();
        if (count != m_iCount) {
            m_iCount = count;
            m_LastProgress = now;
        }
        std::this_thread::sleep_for(1ms);
        return now - m_LastProgress < std::chrono::milliseconds(kTimeoutMs);
    }

private:
    size_t m_iCount = 0;
    std::chrono::steady_clock::time_point m_LastProgress = std::chrono::steady_clock::now();
};

// Bytes still waiting in a pipe, from either end.
int Waiting(PipeHandle pipe)
{
    int n = 0;
    ioctl(static_cast<int>(pipe.Native()), FIONREAD, &n);
    return n;
}

} // namespace

// A client may send its next CMD_START before it has read the whole result. The result it then
// reads is still the first image's, though the worker has taken the second one meanwhile.
TEST(WorkerServer, AResultStillInThePipeKeepsItsPixelsWhenTheNextImageArrives)
{
    constexpr int kWidth = 1024, kHeight = 768, kChannels = 4; // 3 MB: more than the pipe holds
    std::vector<uint8_t> first(static_cast<size_t>(kWidth) * kHeight * kChannels);
    std::iota(first.begin(), first.end(), uint8_t{0});
    std::vector<uint8_t> second(first.size());
    for (size_t i = 0; i < first.size(); ++i)
        second[i] = static_cast<uint8_t>(~first[i]);
    // A mask that selects nothing: the run ends at once and the result is the image as sent.
    std::vector<uint8_t> nothing(static_cast<size_t>(kWidth) * kHeight, 0);
    CImg firstImage, secondImage, mask;
    firstImage.Wrap(first.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
    secondImage.Wrap(second.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
    mask.Wrap(nothing.data(), kWidth, kHeight, 1, 1, kWidth);
    calmora::SmoothingParameters params{};
    calmora::PluginSettings settings{};
    calmora::SetDefaults(params);
    calmora::SetDefaults(settings);

    std::string error;
    const std::unique_ptr<WorkerProcess> process = WorkerProcess::Start(CALMORA_HELPER_PATH, false, error);
    ASSERT_TRUE(process) << error;
    PipeSink out(process->CommandPipe());
    PipeSource in(process->ResponsePipe());

    ASSERT_TRUE(worker::WriteStart(out, params, settings, firstImage, mask));
    ASSERT_TRUE(worker::ReadResponse(in, worker::CMD_START).ok);
    // The run ends at once, and the worker says so unasked. Read here, the notice cannot come later,
    // into the response pipe that the test leaves full below: the worker would wait there to write
    // it and never take the next image.
    int32_t notice = 0;
    ASSERT_TRUE(worker::ReadBlock(in, &notice, sizeof(notice)).ok);
    ASSERT_EQ(notice, worker::RESP_STATE_CHANGED);
    uint8_t finished = 0;
    float progress = 0;
    ASSERT_TRUE(worker::WriteCommand(out, worker::CMD_GET_STATE));
    ASSERT_TRUE(worker::ReadResponse(in, worker::CMD_GET_STATE).ok);
    ASSERT_TRUE(worker::ReadBlock(in, &finished, 1).ok);
    ASSERT_TRUE(worker::ReadBlock(in, &progress, 4).ok);
    ASSERT_EQ(finished, 1);

    // Read the result until the rest of it is all in the pipe: the worker's write has completed.
    ASSERT_TRUE(worker::WriteCommand(out, worker::CMD_GET_RESULT));
    ASSERT_TRUE(worker::ReadResponse(in, worker::CMD_GET_RESULT).ok);
    int32_t length = 0;
    ASSERT_TRUE(in.ReadExact(&length, 4));
    ASSERT_EQ(length, static_cast<int32_t>(first.size()));
    std::vector<uint8_t> result(first.size());
    size_t head = 0;
    for (NoProgressLimit limit;;) {
        const size_t inPipe = static_cast<size_t>(Waiting(process->ResponsePipe()));
        if (result.size() - head <= inPipe)
            break;
        ASSERT_TRUE(limit.Wait(head + inPipe)) << "the worker stopped writing the result";
        if (inPipe == 0)
            continue;
        const size_t n = std::min(inPipe, result.size() - head - inPipe);
        ASSERT_TRUE(in.ReadExact(result.data() + head, n));
        head += n;
    }
    ASSERT_LT(head, result.size()); // some of it still in the pipe

    // The next image, taken in whole by the worker before the rest of the result is read.
    ASSERT_TRUE(worker::WriteStart(out, params, settings, secondImage, mask));
    for (NoProgressLimit limit; Waiting(process->CommandPipe()) > 0;)
        ASSERT_TRUE(limit.Wait(static_cast<size_t>(Waiting(process->CommandPipe()))))
            << "the worker stopped reading the next image";
    std::this_thread::sleep_for(50ms);

    ASSERT_TRUE(in.ReadExact(result.data() + head, result.size() - head));
    size_t changed = 0;
    for (size_t i = 0; i < result.size(); ++i)
        changed += result[i] != first[i];
    EXPECT_EQ(changed, 0u) << "bytes of the result that changed";
    EXPECT_TRUE(worker::ReadResponse(in, worker::CMD_START).ok);
}
