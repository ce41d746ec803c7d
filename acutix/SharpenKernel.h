// The sharpening bound to the runner: thread 0 lays out the blocks, then every thread of the run
// takes part in each block's step and write-back, row by row (strips of columns for the vertical
// blur) through the runner's RowDispenser.
//
// Threading contract: Process runs on every thread of a run; thread 0 alone changes the block
// queue, the working images' sizes and the prepared parameters, each time between two barriers.
// FreeWorkingImages runs on the owner's thread between runs. GetProgress may be called from any
// thread: it reads the block figures that thread 0 publishes under the runner's lock and the
// atomic progress counter.
#pragma once

#include <cstdint>
#include <memory>

#include "acutix/PreparedSharpen.h"
#include "acutix/SharpenParameters.h"
#include "algorithm/Algorithm.h"
#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/LargeAllocation.h"

namespace acutix {

class SharpenKernel {
public:
    // Inside the plug-in: Finished means a result to keep; the run's time is printed when seen ended.
    static constexpr RunnerPolicy kRunnerPolicy{"thread %i", "acutix-w %i", false, true};

    SharpenParameters m_Params;
    PluginSettings m_Settings;
    // Largest inner area of a block in pixels; −1 is the block queue's default.
    int32_t m_iMaxBlockPixels = -1;
    // The least pixels worth a thread of their own: the sharpening does little per pixel, so a
    // 128 × 128 image runs on one thread, 256 × 256 on four (measured with six processors, one of
    // them busy with another program). 0: always the setting's count.
    int64_t m_iPixelsPerThread = 16384;
    // The vector width of the per-sample rows: the process's choice unless a caller sets another.
    SimdPath m_Simd = ProcessSimdPath();

    void Process(Runner& runner, Team& team);
    void FreeWorkingImages();

private:
    void PrepareRun(Runner& runner);
    void ViewBlock(const BlockQueue& queue, int i);

    PreparedSharpen m_Prepared;
    int m_iSourceChannels = 0;
    // Storage for the largest block; the images view it at each block's size. The result image is
    // the blur's scratch; the staged image holds the sharpened inner rectangle in the source's
    // format until the block step has run to its end.
    CImgF m_ResultStorage;
    // The staged image's bytes come from the large-block store, as the float images' do: fresh
    // memory costs a page fault per page at its first touch, which many threads take in turn, and
    // a later run finds a kept block ready.
    std::unique_ptr<uint8_t, void (*)(void*)> m_StagedBytes{nullptr, FreeLarge};
    CImg m_StagedStorage;
    CImgF m_Result;
    CImg m_Staged;
};

using Algorithm = ::Algorithm<SharpenKernel>;

// Progress from the published block figures and the progress counter of a run: the counter over
// the number of line steps of all passes, at most 0.999.
float ProgressFraction(uint32_t counter, const BlockFigures& figures, bool power);

// 0 when no run is active (the runner then prints the "Timing: took" line once), else the progress
// of the running run.
float GetProgress(Algorithm& algorithm);

} // namespace acutix
