/*
 * Runs the sharpening over the blocks of an image on a team of threads. Thread 0 prepares the
 * parameters, block queue and storage between two barriers; then, block by block, all threads
 * sharpen into a staged image and copy it back into the source. Progress is the lines counted so
 * far over the lines expected.
 */
#include "acutix/SharpenKernel.h"

#include <algorithm>
#include <new>

#include "acutix/RecursiveGaussianLine.h"
#include "acutix/SharpenBlockStep.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"

namespace acutix {

void SharpenKernel::PrepareRun(Runner& runner)
{
    m_Prepared = PrepareSharpen(m_Params);
    // Set after PrepareSharpen, whose result replaces the whole record. A width this processor
    // cannot run falls back to the baseline.
    m_Prepared.simd = SimdPathRuns(m_Simd) ? m_Simd : SimdPath::Baseline;
    Log("Vector width: %s\n", SimdPathName(m_Prepared.simd));
    BlockQueue& queue = runner.Queue();
    queue.m_bGpu = false;
    queue.Setup(runner.Source(), m_Prepared.border, m_iMaxBlockPixels);
    if (!runner.Mask().Empty())
        queue.CullByMask(runner.Mask());
    // Published before the early return, so that progress has this run's figures even when the
    // mask leaves no block.
    runner.PublishBlockFigures();
    if (queue.Count() == 0)
        return;

    m_iSourceChannels = runner.Source().m_iChannels;
    const int channels = m_iSourceChannels >= 5 ? m_iSourceChannels : 4;
    const int width = queue.MaxOuterWidth(), height = queue.MaxOuterHeight();
    m_ResultStorage.Resize(width, height, channels);
    const int sampleBytes = runner.Source().m_iBytesPerSample;
    const size_t stride = static_cast<size_t>(width) * sampleBytes * m_iSourceChannels;
    // The view goes before the bytes it points into.
    m_StagedStorage.Free();
    m_StagedBytes.reset(); // first, so that the new block may be the one just given back
    m_StagedBytes.reset(static_cast<uint8_t*>(AllocateLarge(std::max<size_t>(1, stride * height))));
    if (!m_StagedBytes)
        throw std::bad_alloc();
    m_StagedStorage.Wrap(m_StagedBytes.get(), width, height, sampleBytes, m_iSourceChannels, static_cast<int>(stride));
    // Must come before the first write-back, which puts sharpened pixels into the source while
    // later blocks still need unsharpened borders.
    queue.SaveBorders();
}

// Allocates nothing: both views start at the storage's first byte and pack their rows to this
// block's width.
void SharpenKernel::ViewBlock(const BlockQueue& queue, int i)
{
    const OuterRect& o = queue.Outer(i);
    const InnerRect& in = queue.Inner(i);
    const int channels = m_ResultStorage.m_iChannels;
    m_Result.Wrap(m_ResultStorage.m_pData, o.width, o.height, channels, CImgF::DefaultStride(o.width, channels));
    const CImg& s = m_StagedStorage;
    m_Staged.Wrap(s.m_pData, in.width, in.height, s.m_iBytesPerSample, s.m_iChannels,
                  in.width * s.m_iBytesPerSample * s.m_iChannels);
}

void SharpenKernel::Process(Runner& runner, Team& team)
{
    runner.StartHandshake(team.Thread());
    team.Sync();
    if (team.Leader())
        PrepareRun(runner);
    // Holds the other threads until the queue and prepared parameters are complete.
    team.Sync();

    BlockQueue& queue = runner.Queue();
    const int count = queue.Count();
    if (count == 0)
        return;
    // One set per thread, kept across blocks so that grown buffers are reused.
    SharpenBuffers buffers;
    for (int i = 0; i < count; ++i) {
        // The views change between two barriers: the last one of the previous block's write-back
        // and the first one of the block step.
        if (team.Leader())
            ViewBlock(queue, i);
        SharpenBlockStep(team, queue, i, runner.Source(), m_Result, m_Staged, m_Prepared, buffers);
        // A cancelled step throws before this point and the copy itself never stops early, so
        // cancelling leaves no block half written.
        SharedLines(
            team, queue.Inner(i).height, 1, [&](int32_t r, int32_t) { queue.WriteBackStagedRow(i, m_Staged, r); },
            kNeverStop);
    }
}

void SharpenKernel::FreeWorkingImages()
{
    m_Result.Free();
    m_Staged.Free();
    m_ResultStorage.Free();
    m_StagedStorage.Free();
    m_StagedBytes.reset();
}

// With gamma 1 and both sums 1000, the total is 4000 lines, so a counter of 2000 gives 0.4995.
float ProgressFraction(uint32_t counter, const BlockFigures& figures, bool power)
{
    const double H = static_cast<double>(figures.iSumOuterHeights), W = static_cast<double>(figures.iSumOuterWidths);
    // Two power passes, horizontal blur, vertical blur, clamp and combine: the clamp counts its
    // rows too, so it belongs in the total, or the bar would sit at its end for the last fifth.
    const double total = (power ? 2.0 * H : 0.0) + H + W + H + H;
    if (!(total > 0.0))
        return 0.0f;
    const double percent = std::min(static_cast<double>(counter) * 99.9 / total, 99.9);
    return std::min(static_cast<float>(percent * 0.01), 0.999f);
}

float GetProgress(Algorithm& algorithm)
{
    if (!algorithm.IsRunning())
        return 0.0f;
    const Runner& runner = algorithm.GetRunner();
    return ProgressFraction(runner.ProgressCounter(), runner.PublishedBlockFigures(), algorithm.m_Params.gamma != 1.0f);
}

} // namespace acutix
