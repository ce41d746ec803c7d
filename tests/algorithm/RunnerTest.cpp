#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <system_error>
#include <thread>

#include "BoxKernel.h"
#include "common/CImg.h"
#include "common/Exception.h"
#include "support/TestImages.h"

using namespace boxtest;
using WorkerBox = BoxAlgorithm<kWorkerPolicy>;
using SharpeningBox = BoxAlgorithm<kSharpeningPolicy>;

namespace {

// Random bytes (not the smooth pattern of the engines' tests): the box filter sees every value.
CImg Pattern(int w, int h, int channels)
{
    CImg img;
    img.Allocate(w, h, 1, channels);
    // The fixed seed gives the same picture on each call, so two runs can be compared byte by
    // byte.
    uint32_t state = 12345;
    for (size_t i = 0; i < img.ByteCount(); ++i)
        img.m_pData[i] = static_cast<uint8_t>(testsupport::NextRandom(state) >> 24);
    return img;
}

using testsupport::Copy;
using testsupport::WaitForEnd;

// Runs the box filter and returns the result pixels.
CImg RunBox(const CImg& input, const CImg* mask, int threads, int maxPixels, int iterations)
{
    // The run overwrites the image it is given, so it works on a copy and the caller's input stays
    // usable as the reference. The copy is declared before the algorithm and therefore outlives
    // it.
    CImg img = Copy(input);
    WorkerBox alg;
    alg.m_Settings.threads = threads;
    alg.m_Params.maxPixels = maxPixels;
    alg.m_Params.iterations = iterations;
    alg.SetImage(img);
    if (mask)
        alg.SetMask(*mask);
    alg.Run();
    // The EXPECT form is needed here: ASSERT macros return without a value and don't compile in a
    // function that returns an image.
    EXPECT_TRUE(WaitForEnd(alg));
    std::string error;
    EXPECT_FALSE(alg.GetError(error)) << error;
    return img;
}

// The algorithm takes ownership of the callbacks object, so the counter lives outside and is only
// referenced; it has to outlive the algorithm. It is atomic because the call need not come from
// the test's own thread.
struct CountingCallbacks : AlgorithmCallbacks {
    explicit CountingCallbacks(std::atomic<int>& n) : count(n) {}
    void Finished() override { ++count; }
    std::atomic<int>& count;
};

} // namespace

TEST(RunnerThreads, ResolvedCount)
{
    // Zero takes one thread per processor and a negative setting leaves that many processors free,
    // but at least one thread remains: -1 on 8 gives 7, -9 gives 1. A positive setting is used as
    // it is, even above the processor count, up to a cap that depends on the machine: 64 on 8
    // processors, 128 on 32. INT_MIN and INT_MAX make sure the arithmetic doesn't overflow.
    struct Case {
        int32_t setting;
        int processors;
        int expected;
    } cases[] = {
        {0, 8, 8},  {-1, 8, 7},      {-9, 8, 1},       {3, 8, 3},          {3, 1, 3},
        {1, 64, 1}, {INT_MIN, 8, 1}, {1000000, 8, 64}, {INT_MAX, 32, 128}, {100, 32, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveThreadCount(c.setting, c.processors), c.expected) << c.setting << " on " << c.processors;
}

// Blocks, borders and several passes give what one block gives, whatever the thread count, and
// the mask leaves unselected pixels untouched.
TEST(RunnerRun, BlocksPassesAndThreadsGiveTheOneBlockResult)
{
    const CImg input = Pattern(23, 31, 3);
    CImg mask;
    mask.Allocate(23, 31, 1, 1);
    // Leaves out each fifth diagonal, so every block contains both selected and unselected pixels,
    // whatever its height.
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 23; ++x)
            mask.Row(y)[x] = (x + y) % 5 != 0;
    const CImg* masks[] = {nullptr, &mask};
    for (const CImg* m : masks) {
        for (int iterations : {1, 3}) {
            // One thread and one block: no borders are involved, so this is the plain filter over
            // the whole image.
            const CImg reference = RunBox(input, m, 1, -1, iterations);
            // Without this check a filter that did nothing would pass all the comparisons below.
            ASSERT_NE(std::memcmp(reference.m_pData, input.m_pData, input.ByteCount()), 0);
            for (int threads : {1, 3, 8}) {
                // Blocks of 4, 7 and 1 rows cut the 31 rows into 8, 5 and 31 blocks. With single
                // rows, the rows above and below always belong to another block, so each mean
                // depends on saved borders. With three passes, the borders must also be saved
                // afresh for each pass.
                for (int maxPixels : {23 * 4, 23 * 7, 23 * 1}) {
                    const CImg result = RunBox(input, m, threads, maxPixels, iterations);
                    // Exact equality is fair although the filter works in floats: a pixel's nine
                    // neighbours are added in the same order whatever the blocks, and the border
                    // of 1 matches the reach of the 3 × 3 filter.
                    EXPECT_EQ(std::memcmp(result.m_pData, reference.m_pData, input.ByteCount()), 0)
                        << "threads " << threads << " block rows " << maxPixels / 23 << " iterations " << iterations
                        << (m ? " masked" : "");
                }
            }
            if (m) {
                for (int y = 0; y < 31; ++y) {
                    for (int x = 0; x < 23; ++x) {
                        if (mask.Row(y)[x])
                            continue;
                        // Checking the reference is enough, as the other results were just found
                        // equal to it.
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(reference.Row(y)[x * 3 + c], input.Row(y)[x * 3 + c]);
                    }
                }
            }
        }
    }
}

TEST(RunnerRun, MaskOfAnotherSizeIsRefusedBeforeAnyThreadStarts)
{
    CImg img = Pattern(10, 11, 1);
    CImg mask;
    mask.Allocate(10, 10, 1, 1);
    WorkerBox alg;
    alg.SetImage(img);
    alg.SetMask(mask);
    try {
        // The sizes are compared in Run and not in SetMask, so the image and the mask may be set
        // in either order. The exception reaches the caller directly, and no thread has entered
        // Process.
        alg.Run();
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Given mask and image have different dimensions");
    }
    EXPECT_FALSE(alg.IsRunning());
    EXPECT_EQ(alg.m_iProcessCalls, 0);

    CImg empty;
    // An empty mask removes the earlier one, and the refused Run must have left the object usable.
    alg.SetMask(empty);
    alg.Run();
    EXPECT_TRUE(WaitForEnd(alg));
}

TEST(RunnerRun, OneThreadUsesThreadZeroOnly)
{
    CImg img = Pattern(8, 8, 4);
    WorkerBox alg;
    alg.m_Settings.threads = 1;
    alg.SetImage(img);
    alg.Run();
    ASSERT_TRUE(WaitForEnd(alg));
    // Each thread of a run enters Process once, so the counter equals the number of threads. It is
    // read after the end, when it can't change any more.
    EXPECT_EQ(alg.m_iProcessCalls, 1);
}

// A small image runs on no more threads than its pixels and rows can keep busy, with the result of
// one thread; no limit set, the setting's count runs whatever the size.
TEST(RunnerRun, SmallImagesRunOnFewerThreads)
{
    struct Case {
        int width, height;
        int64_t pixelsPerThread;
        int threads;
        int expected;
    } cases[] = {
        {16, 16, 64, 8, 4}, // 256 pixels, 64 each
        {16, 16, 64, 3, 3}, // the setting is the most
        {16, 16, 0, 8, 8},  // no limit
        {1, 1, 64, 8, 1},   // always at least one
        {200, 9, 64, 8, 2}, // the rows decide: at least four each
        {9, 200, 64, 8, 8}, // narrow and tall: the pixels allow 28
    };
    for (const Case& c : cases) {
        const CImg input = Pattern(c.width, c.height, 4);
        const CImg reference = RunBox(input, nullptr, 1, -1, 2);
        CImg img = Copy(input);
        WorkerBox alg;
        alg.m_Settings.threads = c.threads;
        alg.m_iPixelsPerThread = c.pixelsPerThread;
        alg.m_Params.iterations = 2;
        alg.SetImage(img);
        alg.Run();
        ASSERT_TRUE(WaitForEnd(alg));
        EXPECT_EQ(alg.GetRunner().ThreadCount(), c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(alg.m_iProcessCalls, c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(std::memcmp(img.m_pData, reference.m_pData, img.ByteCount()), 0) << c.width << " x " << c.height;
    }
}

TEST(RunnerRun, ProgressCountsRowsAndFiguresArePublished)
{
    CImg img = Pattern(20, 30, 4);
    WorkerBox alg;
    alg.m_Settings.threads = 4;
    // 200 pixels at width 20 give three blocks of 10 rows. With a border of 1 their outer heights
    // are 11, 12 and 11, and their widths add up to 3 × 20 = 60.
    alg.m_Params.maxPixels = 20 * 10;
    alg.m_Params.iterations = 2;
    alg.SetImage(img);
    alg.Run();
    ASSERT_TRUE(WaitForEnd(alg));
    const BlockFigures figures = alg.GetRunner().PublishedBlockFigures();
    EXPECT_EQ(figures.iCount, 3);
    EXPECT_EQ(figures.iSumOuterHeights, 11 + 12 + 11);
    EXPECT_EQ(figures.iSumOuterWidths, 60);
    // Progress counts the rows of the outer rectangles, borders included: 34 per pass over two
    // passes, not the 30 rows of the image.
    EXPECT_EQ(alg.GetRunner().ProgressCounter(), 2u * 34u);
}

TEST(RunnerErrors, RunWhileRunningIsRefusedAndCancelLeavesNoError)
{
    CImg img = Pattern(8, 8, 4);
    WorkerBox alg;
    alg.m_Settings.threads = 3;
    // The stalled threads loop until they are aborted, so the first run is certain to be active
    // when the second Run is tried.
    alg.m_Params.stall = 1;
    alg.SetImage(img);
    alg.Cancel(); // no run: returns at once
    alg.Run();
    try {
        alg.Run();
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Algorithm::Run() : already running");
    }
    // The refused call must not disturb the run already in progress.
    EXPECT_TRUE(alg.IsRunning());
    alg.Cancel();
    // Cancel returns only when the run is over, so no waiting is needed here. A cancelled run
    // isn't a failed one, hence no error below.
    EXPECT_FALSE(alg.IsRunning());
    std::string error;
    EXPECT_FALSE(alg.GetError(error));
}

TEST(RunnerErrors, FailingThreadsMessageReachesGetError)
{
    struct Case {
        int failThread, failAtBlock, before, outOfMemory;
        const char* message;
    } cases[] = {
        {2, 1, 0, 0, "thread 2 failed"},
        {0, 0, 0, 0, "thread 0 failed"},
        {-1, 0, 1, 0, "failed before the handshake"},
        {2, 1, 0, 1, kOutOfMemoryText}, // while the others wait at a barrier
    };
    for (const Case& c : cases) {
        CImg img = Pattern(16, 16, 4);
        const CImg original = Copy(img);
        WorkerBox alg;
        alg.m_Settings.threads = 4;
        alg.m_Params.maxPixels = 16 * 4;
        alg.m_Params.failThread = c.failThread;
        alg.m_Params.failAtBlock = c.failAtBlock;
        alg.m_Params.failBeforeHandshake = c.before;
        alg.m_Params.failOutOfMemory = c.outOfMemory;
        alg.SetImage(img);
        alg.Run();
        ASSERT_TRUE(WaitForEnd(alg)) << c.message;
        std::string error;
        EXPECT_TRUE(alg.GetError(error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(alg.GetError(error)); // taken
        // The failing block and the ones after it were not written back.
        const int firstUntouchedRow = c.failAtBlock * 4;
        EXPECT_EQ(std::memcmp(img.Row(firstUntouchedRow), original.Row(firstUntouchedRow),
                              static_cast<size_t>(16 - firstUntouchedRow) * img.m_iStride),
                  0);

        // The runner stays usable.
        alg.m_Params = Parameters{};
        alg.Run();
        ASSERT_TRUE(WaitForEnd(alg));
        EXPECT_FALSE(alg.GetError(error)) << error;
    }
}

TEST(RunnerErrors, ThreadThatCannotBeCreatedEndsTheRunWithAnError)
{
    CImg img = Pattern(16, 16, 4);
    const CImg original = Copy(img);
    WorkerBox alg;
    alg.m_Settings.threads = 5;
    alg.SetImage(img);
    alg.GetRunner().SetThreadCreationHookForTest([](int i) {
        if (i == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    alg.Run();
    ASSERT_TRUE(WaitForEnd(alg));
    std::string error;
    ASSERT_TRUE(alg.GetError(error));
    EXPECT_EQ(error.rfind("Algorithm::Run() : could not create thread 2: ", 0), 0u) << error;
    EXPECT_TRUE(IsOutOfMemoryText(error)) << "the plug-ins report it as out of memory: " << error;
    EXPECT_EQ(std::memcmp(img.m_pData, original.m_pData, img.ByteCount()), 0);

    alg.GetRunner().SetThreadCreationHookForTest({});
    alg.Run();
    ASSERT_TRUE(WaitForEnd(alg));
    EXPECT_FALSE(alg.GetError(error)) << error;
    EXPECT_NE(std::memcmp(img.m_pData, original.m_pData, img.ByteCount()), 0);
}

TEST(RunnerCancel, AtRandomMomentsNeverDeadlocks)
{
    CImg img = Pattern(64, 48, 4);
    WorkerBox alg;
    alg.m_Settings.threads = 4;
    // 5 rows per block give 10 blocks, and three passes make 30 block steps, each with several
    // Sync calls where a cancel can catch some threads waiting and others still working.
    alg.m_Params.maxPixels = 64 * 5;
    alg.m_Params.iterations = 3;
    alg.SetImage(img);
    std::mt19937 random(7);
    // Up to 1.5 ms, so that a cancel may hit the start, the middle of a pass or a run that has
    // already ended. The seed fixes the delays, but the threads' timing still varies from run to
    // run.
    std::uniform_int_distribution<int> delay(0, 1500);
    for (int i = 0; i < 150; ++i) {
        alg.Run();
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        alg.Cancel();
        ASSERT_FALSE(alg.IsRunning());
        std::string error;
        ASSERT_FALSE(alg.GetError(error)) << error;
    }
}

TEST(RunnerCancel, FromAnotherThreadWhileTheOwnerPolls)
{
    CImg img = Pattern(32, 32, 4);
    WorkerBox alg;
    alg.m_Settings.threads = 3;
    alg.m_Params.stall = 1;
    alg.SetImage(img);
    for (int i = 0; i < 20; ++i) {
        alg.Run();
        // Goes to the runner itself from a thread that didn't start the run. After the join the
        // owner must see the run as over, and the next round must be able to start again.
        std::thread canceller([&] { alg.GetRunner().Cancel(); });
        canceller.join();
        EXPECT_FALSE(alg.IsRunning());
    }
}

TEST(RunnerCallbacks, FinishedFollowsThePolicy)
{
    // Under the worker policy Finished is called after a cancelled run too; under the sharpening
    // policy it is called only when the run ends by itself.
    struct Case {
        bool worker;
        int stall;
        int expectedCalls;
    } cases[] = {{true, 0, 1}, {true, 1, 1}, {false, 0, 1}, {false, 1, 0}};
    for (const Case& c : cases) {
        CImg img = Pattern(8, 8, 4);
        std::atomic<int> calls{0};
        // Generic because the two policies make two unrelated algorithm types. An ASSERT inside
        // leaves just this lambda, not the test.
        auto run = [&](auto& alg) {
            alg.m_Settings.threads = 2;
            alg.m_Params.stall = c.stall;
            alg.SetImage(img);
            alg.SetCallbacks(std::make_unique<CountingCallbacks>(calls));
            alg.Run();
            if (c.stall) {
                // Gives the threads time to get under way, so that the cancel usually meets them
                // in the stall loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                alg.Cancel();
            }
            ASSERT_TRUE(WaitForEnd(alg));
        };
        if (c.worker) {
            WorkerBox alg;
            run(alg);
        } else {
            SharpeningBox alg;
            run(alg);
        }
        // Read after the algorithm has been destroyed, so a second call made as late as the
        // destructor would be counted too.
        EXPECT_EQ(calls, c.expectedCalls) << (c.worker ? "worker" : "sharpening") << " stall " << c.stall;
    }
}

TEST(RunnerCallbacks, WorkerFinishedFlagIsSetWhenThreadZeroLeaves)
{
    CImg img = Pattern(8, 8, 4);
    WorkerBox alg;
    alg.SetImage(img);
    EXPECT_FALSE(alg.GetRunner().IsFinished());
    alg.Run();
    ASSERT_TRUE(WaitForEnd(alg));
    // The flag outlasts the run and goes back to false through Reset.
    EXPECT_TRUE(alg.GetRunner().IsFinished());
    alg.Reset();
    EXPECT_FALSE(alg.GetRunner().IsFinished());
}

TEST(RunnerLifecycle, DestroyingDuringARunCancelsIt)
{
    CImg img = Pattern(8, 8, 4);
    for (int i = 0; i < 10; ++i) {
        auto alg = std::make_unique<WorkerBox>();
        alg->m_Settings.threads = 4;
        alg->m_Params.stall = 1;
        alg->SetImage(img);
        alg->Run();
        // This is the unique_ptr's reset, which destroys the algorithm, not its Reset method. The
        // stalled threads leave their loop only when aborted, so a destructor that merely waited
        // for them would hang. The image is declared outside the loop and outlives each run.
        alg.reset();
    }
}
