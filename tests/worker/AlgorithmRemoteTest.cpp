// Real worker processes, started by AlgorithmRemote as the plug-in starts them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "calmora/SmoothingKernel.h"
#include "common/Diagnostics.h"
#include "common/MessageBox.h"
#include "common/SystemErrorText.h"
#include "support/ChildProcess.h"
#include "worker/AlgorithmRemote.h"
#include "worker/Protocol.h"

namespace {

using namespace std::chrono_literals;

// A four-channel 8-bit test image with noise on a few edges.
std::vector<uint8_t> NoisyPixels(int width, int height, int channels, unsigned seed)
{
    // With a fixed seed the generator yields the same sequence on each call, so the in-process and
    // the remote run start from identical pixels.
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Four flat areas with the levels 60, 90, 180 and 210; the steps between them are
                // the edges. In a 40 x 32 image the vertical edge lies between x = 13 and 14, the
                // horizontal one between y = 16 and 17.
                const int base = (x > width / 3 ? 180 : 60) + (y > height / 2 ? 30 : 0);
                // The noise is -20 to +20, so values stay within 40 to 230 and the cast to uint8_t
                // can't wrap. Keep that margin when changing the levels.
                const int v = base + static_cast<int>(random() % 41) - 20;
                // Channels are interleaved. With width 40 and 4 channels, x = 2, y = 1, c = 3
                // lands at (40 + 2) * 4 + 3 = 171.
                pixels[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(v);
            }
    return pixels;
}

// Both sides of the comparison take their parameters from here; if one were set up differently,
// the byte-for-byte checks against the in-process result would mean nothing.
void SetTestParameters(calmora::SmoothingParameters& params, calmora::PluginSettings& settings)
{
    calmora::SetDefaults(params);
    calmora::SetDefaults(settings);
    settings.threads = 2;
}

// The in-process run of the same image and parameters.
std::vector<uint8_t> InProcessResult(std::vector<uint8_t> pixels, int width, int height, int channels)
{
    calmora::Algorithm algorithm;
    SetTestParameters(algorithm.m_Params, algorithm.m_Settings);
    CImg image;
    // The image wraps the by-value copy, so the algorithm's output ends up in the vector returned
    // below and the caller's pixels stay as they were. The last argument is the row stride in
    // bytes, 40 * 4 = 160 for the fixture's image.
    image.Wrap(pixels.data(), width, height, 1, channels, width * channels);
    algorithm.SetImage(image);
    algorithm.Run();
    // Run returns while the work may still be going on; the pixels may be read only after it has
    // ended.
    while (algorithm.IsRunning())
        std::this_thread::sleep_for(5ms);
    std::string error;
    EXPECT_FALSE(algorithm.GetError(error)) << error;
    return pixels;
}

// Polls as the progress dialog does; false when it took longer than the limit.
bool PollUntilDone(AlgorithmRemote& remote, std::vector<float>* progress = nullptr,
                   std::chrono::seconds limit = std::chrono::seconds(60))
{
    // The steady clock keeps the limit independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!remote.IsDone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
        // IsDone and Progress are read after this exchange with the worker. A failed exchange also
        // makes the remote done, so true from this function means ended, not succeeded; callers
        // check GetError or IsFinished as well.
        remote.UpdateState();
        if (progress)
            progress->push_back(remote.Progress());
    }
    return true;
}

using testsupport::KillProcess;
using testsupport::ProcessGone;
using testsupport::StopProcess;
using testsupport::WaitUntilEnded;

#ifndef _WIN32
std::vector<int> OpenDescriptors()
{
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
            fds.push_back(std::atoi(entry->d_name));
    }
    closedir(dir);
    return fds;
}

#endif

// Collects diagnostic lines for as long as it lives. The sink captures this, so the destructor has
// to take it out again; the mutex covers both appending and searching, whichever thread logs.
struct CapturedLog {
    std::mutex mutex;
    std::string text;
    CapturedLog()
    {
        SetDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(mutex);
            text.append(line);
        });
    }
    ~CapturedLog() { SetDiagnosticSink({}); }
    bool Contains(const std::string& part)
    {
        std::lock_guard lock(mutex);
        return text.find(part) != std::string::npos;
    }
};

class AlgorithmRemoteTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 40, kHeight = 32, kChannels = 4;

    void SetUp() override
    {
        m_Input = NoisyPixels(kWidth, kHeight, kChannels, 7);
        m_Expected = InProcessResult(m_Input, kWidth, kHeight, kChannels);
        // If smoothing left the image unchanged, a remote run that did nothing would pass every
        // comparison with m_Expected.
        ASSERT_NE(m_Expected, m_Input);
    }

    // Runs m_Input through remote into a fresh buffer and returns the result.
    std::vector<uint8_t> RunToEnd(AlgorithmRemote& remote)
    {
        // A fresh copy, because the result is written back into the wrapped buffer; m_Input has to
        // stay unprocessed for the next run.
        std::vector<uint8_t> pixels = m_Input;
        CImg image;
        image.Wrap(pixels.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
        SetTestParameters(remote.m_Params, remote.m_Settings);
        remote.SetImage(image);
        remote.Run();
        EXPECT_TRUE(PollUntilDone(remote));
        // The pixels change here, not while polling: the result is fetched from the worker once
        // the run is done, and GetError comes last so that it covers this transfer too.
        remote.GetResult();
        std::string error;
        EXPECT_FALSE(remote.GetError(error)) << error;
        return pixels;
    }

    // Starts a run long enough to be interrupted.
    void StartLongRun(AlgorithmRemote& remote)
    {
        // Held in a member because the run goes on after this function returns and the image
        // merely wraps the pixels. 1500 x 1200 x 4 is 7,200,000 bytes.
        m_Long = NoisyPixels(1500, 1200, 4, 3);
        CImg image;
        image.Wrap(m_Long.data(), 1500, 1200, 1, 4, 1500 * 4);
        SetTestParameters(remote.m_Params, remote.m_Settings);
        remote.m_Params.iterations = 20;
        remote.SetImage(image);
        remote.Run();
        // The tests that use this helper need a run still in progress when it returns.
        ASSERT_FALSE(remote.IsDone());
    }

    std::vector<uint8_t> m_Input, m_Expected, m_Long;
};

// Stands in for the user: it hands out the given answers in order and records each question as
// "caption|text|type".
class AnsweringPresenter : public MessageBoxPresenter {
public:
    explicit AnsweringPresenter(std::vector<MessageBoxAnswer> answers) : m_Answers(std::move(answers)) {}
    MessageBoxAnswer Show(const std::string& text, const std::string& caption, MessageBoxType type) override
    {
        m_Asked.push_back(caption + "|" + text + (type == MessageBoxType::YesNo ? "|YesNo" : "|Ok"));
        // Once the answers are used up it says No, so an unexpected extra question ends a retry
        // loop instead of feeding it.
        const MessageBoxAnswer answer = m_Answers.empty() ? MessageBoxAnswer::No : m_Answers.front();
        if (!m_Answers.empty())
            m_Answers.erase(m_Answers.begin());
        return answer;
    }
    std::vector<std::string> m_Asked;

private:
    std::vector<MessageBoxAnswer> m_Answers;
};

} // namespace

// A strided view of a larger image: only the view's pixels travel and only they change.
TEST_F(AlgorithmRemoteTest, WholeRunEqualsTheInProcessRun)
{
    // The parent is 43 pixels wide: one spare column left of the view and two to its right. They
    // are filled with 0x5A to show any write outside the view.
    const int parentWidth = kWidth + 3;
    std::vector<uint8_t> parent(static_cast<size_t>(parentWidth) * kChannels * kHeight, 0x5A);
    // Copies row by row since the strides differ. Row 1 goes from offset 160 in m_Input to 43 * 4
    // + 4 = 176 in the parent, the last 4 bytes being the spare left pixel.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&parent[static_cast<size_t>(y) * parentWidth * kChannels + kChannels],
                    &m_Input[static_cast<size_t>(y) * kWidth * kChannels], kWidth * kChannels);
    CImg whole, view;
    whole.Wrap(parent.data(), parentWidth, kHeight, 1, kChannels, parentWidth * kChannels);
    view.View(whole, 1, 0, kWidth, kHeight);

    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    SetTestParameters(remote.m_Params, remote.m_Settings);
    remote.SetImage(view);
    remote.Run();
    ASSERT_TRUE(PollUntilDone(remote));
    EXPECT_TRUE(remote.IsFinished());
    EXPECT_EQ(remote.Progress(), 1.0f);
    remote.GetResult();
    std::string error;
    ASSERT_FALSE(remote.GetError(error)) << error;

    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = &parent[static_cast<size_t>(y) * parentWidth * kChannels];
        EXPECT_EQ(std::memcmp(row + kChannels, &m_Expected[static_cast<size_t>(y) * kWidth * kChannels],
                              kWidth * kChannels),
                  0)
            << "row " << y;
        // The view covers columns 1 to 40, so these are its direct neighbours, column 0 and column
        // 41. A result written with the wrong stride or offset would show here.
        for (int c = 0; c < kChannels; ++c) {
            EXPECT_EQ(row[c], 0x5A);
            EXPECT_EQ(row[(kWidth + 1) * kChannels + c], 0x5A);
        }
    }
}

TEST_F(AlgorithmRemoteTest, TwoRunsReuseOneWorkerWhoseOnlyDescriptorsAreItsOwn)
{
#ifndef _WIN32
    const std::vector<int> before = OpenDescriptors();
#endif
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    EXPECT_EQ(RunToEnd(remote), m_Expected);
    const int pid = remote.WorkerProcessId();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(RunToEnd(remote), m_Expected);
    EXPECT_EQ(remote.WorkerProcessId(), pid);

#ifndef _WIN32
    // Every descriptor the client made is close-on-exec, so no other child inherits a worker's pipe.
    int made = 0;
    for (int fd : OpenDescriptors()) {
        if (std::find(before.begin(), before.end(), fd) != before.end())
            continue;
        ++made;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GE(made, 2);
#endif
}

TEST_F(AlgorithmRemoteTest, AKilledWorkerIsReplacedAtTheNextRun)
{
    CapturedLog log;
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    EXPECT_EQ(RunToEnd(remote), m_Expected);
    const int pid = remote.WorkerProcessId();
    ASSERT_TRUE(KillProcess(pid));
    ASSERT_TRUE(WaitUntilEnded(pid));

    EXPECT_EQ(RunToEnd(remote), m_Expected);
    EXPECT_NE(remote.WorkerProcessId(), pid);
    EXPECT_TRUE(log.Contains("Worker process exit unexpectedly\n"));
    EXPECT_TRUE(ProcessGone(pid)); // reaped, no zombie left
}

// SIGPIPE keeps its default disposition in the test: a write that let it through would end us.
TEST_F(AlgorithmRemoteTest, AWorkerThatDiedUnderAWriteIsAnErrorNotASignal)
{
#ifndef _WIN32
    signal(SIGPIPE, SIG_DFL);
#endif
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    RunToEnd(remote);
    const int pid = remote.WorkerProcessId();
    ASSERT_TRUE(KillProcess(pid));
    ASSERT_TRUE(WaitUntilEnded(pid));

    remote.UpdateState();
    EXPECT_TRUE(remote.IsDone());
    EXPECT_FALSE(remote.IsFinished());
    std::string error;
    ASSERT_TRUE(remote.GetError(error));
#ifdef _WIN32
    // Wine takes the write into the pipe's buffer and reports the broken pipe on the read after it.
    const std::string broken = SystemErrorText(kSystemErrorBrokenPipe);
    EXPECT_TRUE(error == "RawProcessIO error: " + broken || error == "Reading from worker failed: " + broken) << error;
#else
    EXPECT_EQ(error, "RawProcessIO error: Broken pipe");
#endif
    EXPECT_EQ(remote.WorkerProcessId(), 0);
    EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(AlgorithmRemoteTest, AFailedRunReachesGetErrorAndTheNextRunHasAFreshWorker)
{
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    RunToEnd(remote);
    const int pid = remote.WorkerProcessId();
    std::vector<uint8_t> pixels = m_Input;
    CImg image;
    image.Wrap(pixels.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
    SetTestParameters(remote.m_Params, remote.m_Settings);
    // Breaks just one parameter, so the start goes through the normal exchange and it is the
    // worker that reports the failure.
    remote.m_Params.amplitude = std::numeric_limits<float>::quiet_NaN();
    remote.SetImage(image);
    remote.Run();
    ASSERT_TRUE(PollUntilDone(remote));
    std::string error;
    ASSERT_TRUE(remote.GetError(error));
    // rfind with position 0 is a starts-with test; what follows the parameter's name in the
    // message is left open.
    EXPECT_EQ(error.rfind("Error from process: Invalid smoothing parameter: amplitude", 0), 0u) << error;
    // A failed run must leave the caller's image as it was, although the buffer is wrapped and not
    // copied.
    EXPECT_EQ(pixels, m_Input);
    EXPECT_TRUE(ProcessGone(pid));

    EXPECT_EQ(RunToEnd(remote), m_Expected);
    EXPECT_NE(remote.WorkerProcessId(), pid);
}

// A mask that selects every pixel smooths as no mask (it need not travel); one unselected pixel
// keeps that pixel as it was and the others as without a mask.
TEST_F(AlgorithmRemoteTest, MasksThatSelectEveryPixelOrAllButOne)
{
    struct Case {
        uint8_t level;
        bool oneUnselected;
    } const cases[] = {{255, false}, {1, false}, {255, true}};
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.level) << (c.oneUnselected ? ", one pixel unselected" : ""));
        std::vector<uint8_t> maskPixels(kWidth * kHeight, c.level);
        const size_t unselected = 5 * kWidth + 7;
        if (c.oneUnselected)
            maskPixels[unselected] = 0;
        CImg mask;
        mask.Wrap(maskPixels.data(), kWidth, kHeight, 1, 1, kWidth);
        remote.SetMask(mask);
        std::vector<uint8_t> expected = m_Expected;
        if (c.oneUnselected)
            std::copy_n(m_Input.begin() + unselected * kChannels, kChannels, expected.begin() + unselected * kChannels);
        EXPECT_EQ(RunToEnd(remote), expected);
    }
}

// The worker refuses the mask while the client is still writing it; the worker's reason is what
// reaches the user, not the broken pipe it left behind.
TEST_F(AlgorithmRemoteTest, ARefusedStartGivesTheWorkersReason)
{
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    std::vector<uint8_t> pixels = m_Input;
    // At 2,000,000 bytes the mask is far larger than a pipe's usual capacity, so the client is
    // still writing when the refusal comes. A small mask would fit into the pipe and miss this
    // case.
    std::vector<uint8_t> maskPixels(2000 * 1000, 255);
    CImg image, mask;
    image.Wrap(pixels.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
    mask.Wrap(maskPixels.data(), 2000, 1000, 1, 1, 2000);
    remote.SetImage(image);
    remote.SetMask(mask);
    remote.Run();
    // No polling is needed: the refusal is noticed within Run itself.
    EXPECT_TRUE(remote.IsDone());
    std::string error;
    ASSERT_TRUE(remote.GetError(error));
    EXPECT_EQ(error, "Error from process: CMD_START: mask 2000x1000 differs from source 40x32");
}

TEST_F(AlgorithmRemoteTest, GetResultWhileWorkingIsAnError)
{
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    StartLongRun(remote);
    const std::vector<uint8_t> before = m_Long;
    // Asking too early ends the run with an error rather than waiting for the result, and the
    // comparison below shows that no partial pixels were written.
    remote.GetResult();
    EXPECT_TRUE(remote.IsDone());
    std::string error;
    ASSERT_TRUE(remote.GetError(error));
    EXPECT_EQ(error, "Error from process: Received CMD_GET_RESULT while still working");
    EXPECT_EQ(m_Long, before);
}

TEST_F(AlgorithmRemoteTest, ProgressDuringARunAndAStartThatCancelsIt)
{
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    StartLongRun(remote);
    const int pid = remote.WorkerProcessId();
    // While it runs: not finished, and a progress below 0.999 once its blocks are laid out. The
    // wait is generous because a sanitized worker on a loaded machine may take long to reach its
    // first counted row.
    std::vector<float> progress;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Readings of 0 and of exactly 1 are passed over: 0, 1, 0.03 stops at 0.03. The empty test
    // comes first because back() on an empty vector is undefined.
    while ((progress.empty() || progress.back() <= 0.0f || progress.back() == 1.0f) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        remote.UpdateState();
        // The long run must outlast this wait. If it finished before a usable reading came in, the
        // test would fail here, so keep its size and iterations high enough.
        ASSERT_FALSE(remote.IsFinished());
        progress.push_back(remote.Progress());
    }
    EXPECT_GT(progress.back(), 0.0f);
    EXPECT_LE(progress.back(), 0.999f);

    const auto start = std::chrono::steady_clock::now();
    // Starts while the long run is still working. The small image's correct result, the time limit
    // and the unchanged pid together show that the old run was cancelled inside the same worker,
    // neither waited for nor killed.
    EXPECT_EQ(RunToEnd(remote), m_Expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(remote.WorkerProcessId(), pid);
}

TEST_F(AlgorithmRemoteTest, DestroyingTheClientDuringARunEndsTheWorker)
{
    // On the heap so that the destructor can be run and timed at a chosen point.
    auto remote = std::make_unique<AlgorithmRemote>(CALMORA_HELPER_PATH);
    StartLongRun(*remote);
    const int pid = remote->WorkerProcessId();
    const auto start = std::chrono::steady_clock::now();
    remote.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The pid is gone as soon as reset returns, so the destructor itself waits for the worker and
    // reaps it.
    EXPECT_TRUE(ProcessGone(pid));
}

TEST_F(AlgorithmRemoteTest, AStoppedWorkerFailsTheExchangeAndIsReplaced)
{
    AlgorithmRemote remote(CALMORA_HELPER_PATH);
    RunToEnd(remote);
    const int pid = remote.WorkerProcessId();
    ASSERT_TRUE(StopProcess(pid));

    remote.UpdateState(); // waits out the read time-out
    EXPECT_TRUE(remote.IsDone());
    std::string error;
    ASSERT_TRUE(remote.GetError(error));
    EXPECT_EQ(error, "Reading from worker failed: " + SystemErrorText(kSystemErrorTimedOut));
    EXPECT_TRUE(ProcessGone(pid));

    EXPECT_EQ(RunToEnd(remote), m_Expected);
}

TEST(AlgorithmRemoteStalling, AWorkerThatStopsReadingGivesTheQuestionThenAnError)
{
    auto presenter = std::make_shared<AnsweringPresenter>(std::vector{MessageBoxAnswer::Yes, MessageBoxAnswer::No});
    SetMessageBoxPresenter(presenter);
    std::vector<uint8_t> pixels(1000 * 1000 * 4, 9); // more than the pipe holds
    CImg image;
    image.Wrap(pixels.data(), 1000, 1000, 1, 4, 4000);
    {
        AlgorithmRemote remote(STALLING_WORKER_PATH);
        remote.SetImage(image);
        remote.Run();
        EXPECT_TRUE(remote.IsDone());
        std::string error;
        ASSERT_TRUE(remote.GetError(error));
        EXPECT_EQ(error, "RawProcessIO error: " + SystemErrorText(kSystemErrorTimedOut));
    }
    SetMessageBoxPresenter(nullptr);
    const std::string question = "Calmora|There was a problem processing the image.  Keep trying?|YesNo";
    EXPECT_EQ(presenter->m_Asked, (std::vector<std::string>{question, question}));
}

TEST(AlgorithmRemoteStart, AMissingWorkerProgramIsRecorded)
{
    AlgorithmRemote remote("/nonexistent/Calmora-helper.bin");
    remote.Run();
    EXPECT_TRUE(remote.IsDone());
    std::string error;
    ASSERT_TRUE(remote.GetError(error));
#ifdef _WIN32
    EXPECT_EQ(error, "CreateProcess failed: " + SystemErrorText(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(error, "CreateProcess failed: No such file or directory");
#endif
}

namespace {

// Environment for the fake worker, for one test.
struct FakeWorkerEnvironment {
    explicit FakeWorkerEnvironment(std::vector<std::pair<const char*, std::string>> values)
        : m_Values(std::move(values))
    {
        for (const auto& [name, value] : m_Values)
            testsupport::SetEnvironment(name, value);
    }
    ~FakeWorkerEnvironment()
    {
        for (const auto& [name, value] : m_Values)
            testsupport::UnsetEnvironment(name);
    }
    std::vector<std::pair<const char*, std::string>> m_Values;
};

// Starts a run of a small image on the fake worker; the error text, or empty.
std::string RunOnFakeWorker(AlgorithmRemote& remote)
{
    // Static, because the remote may still refer to the wrapped pixels after this function has
    // returned.
    static std::vector<uint8_t> pixels(8 * 4 * 3, 50);
    CImg image;
    image.Wrap(pixels.data(), 8, 4, 1, 3, 24);
    remote.SetImage(image);
    remote.Run();
    std::string error;
    // Asks for the error just when the run ended without finishing; a run that is finished or
    // still working gives an empty string.
    if (remote.IsDone() && !remote.IsFinished())
        remote.GetError(error);
    return error;
}

} // namespace

// One RESP_STATE_CHANGED per run is all a worker sends; a worker that keeps sending them is ended
// instead of holding the client for ever.
TEST(AlgorithmRemoteFake, AWorkerThatKeepsSendingStateChangesIsEnded)
{
    struct Case {
        int stateChanges;
        const char* error; // empty: the run goes through
    };
    // The cases sit on both sides of the limit: 16 in a row are accepted and 17 are refused. The
    // huge count shows that the client stops at the limit instead of reading them all.
    const Case cases[] = {
        {1, ""},
        {worker::kMaxStateChangesInRow, ""},
        {worker::kMaxStateChangesInRow + 1, "Protocol error: more than 16 RESP_STATE_CHANGED in a row"},
        {100000, "Protocol error: more than 16 RESP_STATE_CHANGED in a row"},
    };
    for (const Case& c : cases) {
        FakeWorkerEnvironment environment({{"FAKE_WORKER_STATE_CHANGES", std::to_string(c.stateChanges)}});
        AlgorithmRemote remote(FAKE_WORKER_PATH);
        std::vector<uint8_t> pixels(8 * 4 * 3, 50);
        CImg image;
        image.Wrap(pixels.data(), 8, 4, 1, 3, 24);
        remote.SetImage(image);
        remote.Run();
        if (*c.error) {
            EXPECT_EQ(remote.WorkerProcessId(), 0) << c.stateChanges; // shut down at once
        }
        std::string error;
        // The return value isn't needed: without an error the string stays empty, which is what
        // the first two cases expect.
        remote.GetError(error);
        EXPECT_EQ(error, c.error) << c.stateChanges;
        EXPECT_EQ(remote.IsFinished(), !*c.error) << c.stateChanges;
    }
}

// State changes that trickle in, each within the read time-out, do not stretch the wait for a
// response beyond it.
TEST(AlgorithmRemoteFake, SkippedStateChangesShareTheResponsesTimeOut)
{
    FakeWorkerEnvironment environment({{"FAKE_WORKER_STATE_CHANGES", "12"}, {"FAKE_WORKER_GAP_MS", "500"}});
    AlgorithmRemote remote(FAKE_WORKER_PATH);
    EXPECT_EQ(RunOnFakeWorker(remote), "Reading from worker failed: " + SystemErrorText(kSystemErrorTimedOut));
}

TEST(AlgorithmRemoteFake, ProgressIsKeptWithinZeroAndOne)
{
    struct Case {
        const char* sent;
        float expected;
    };
    // NaN needs its own cases: it compares false with both bounds, so a plain clamp would let it
    // through. It is expected as 0, while the infinities go to the nearer bound.
    const Case cases[] = {
        {"0.25", 0.25f}, {"nan", 0.0f}, {"-nan", 0.0f}, {"7", 1.0f}, {"-2", 0.0f}, {"inf", 1.0f}, {"-inf", 0.0f},
    };
    for (const Case& c : cases) {
        FakeWorkerEnvironment environment({{"FAKE_WORKER_PROGRESS", std::string(c.sent)}});
        AlgorithmRemote remote(FAKE_WORKER_PATH);
        EXPECT_EQ(RunOnFakeWorker(remote), "") << c.sent;
        EXPECT_TRUE(remote.IsFinished()) << c.sent;
        EXPECT_EQ(remote.Progress(), c.expected) << c.sent;
    }
}
