// The smoothing bound to the runner: the edge-preserving smoothing that Calmora-helper runs.
//
// Threading: Process runs on every thread of a run; thread 0 alone lays out the blocks, loads and
// writes them back and does the serial parts of each stage. The owner's thread may read the
// parameters, m_bUseGpu (through WorkerProgress) and, once a run has ended, its figures.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "algorithm/Algorithm.h"
#include "algorithm/Team.h"
#include "calmora/GraphicsCard.h"
#include "calmora/PreparedSmoothing.h"
#include "calmora/SmoothingParameters.h"
#include "calmora/Streamline.h"
#include "common/CImg.h"
#include "common/CImgF.h"

namespace calmora {

class SmoothingKernel {
public:
    // Inside Calmora-helper: the server polls the finished flag, which must rise however a run ends.
    static constexpr RunnerPolicy kRunnerPolicy{"Processing thread %i", "calmora-w %i", true, false};

    SmoothingKernel();

    // First in the object: what travels with CMD_START.
    SmoothingParameters m_Params;
    PluginSettings m_Settings;

    void Process(Runner& runner, Team& team);
    void FreeWorkingImages();
    void ThreadZeroExit() { m_Gpu.ThreadZeroExit(); }

    // The path of the current (or last) run, decided once by thread 0: it sets the block layout,
    // the block step and the progress formula.
    std::atomic<bool> m_bUseGpu{false};
    // Thread 0's graphics-card engine; it lives as long as the kernel (the worker's lifetime).
    GraphicsCard m_Gpu;

    // Largest inner area of a block; −1 means the block queue's default (what the worker uses).
    int m_iMaxBlockPixels = -1;
    // The least pixels worth a thread of their own: smaller images run on fewer threads than the
    // setting asks for (a 128 × 128 image on four; measured with six processors, one of them busy
    // with another program). 0: always the setting's count.
    int64_t m_iPixelsPerThread = 4096;
    // 0: the angle loop's bands of rows as memory asks (a large block in several); n > 0: bands of
    // at most n rows wherever the curves allow (to compare layouts).
    int m_iMaxBandRows = 0;
    // The integration's vector path, or its scalar reference (for comparisons).
    StreamlinePath m_StreamlinePath = StreamlinePath::Vector;
    // The vector width of the vector paths: the process's choice unless a caller sets another.
    SimdPath m_Simd = ProcessSimdPath();

    // Figures of the last run, read once it has ended: streamline steps taken, and the largest
    // number of bytes the working images and the border stores held at one time.
    uint64_t StreamlineSteps() const { return m_iSteps.load(); }
    size_t PeakWorkingBytes() const { return m_iPeakBytes; }

private:
    int BlockChannels(Runner& runner) const;
    // The block step: tensor preparation, angle loop and mean over one loaded block.
    void BlockStep(Team& team, int pass, const PreparedSmoothing& prepared, int innerTop, int innerHeight);
    // The angle loop and the mean over the angles, a band of rows at a time.
    void AngleLoop(Team& team, const PreparedSmoothing& prepared, const CImg* pMask, int innerTop, int innerHeight);
    // preparationBytes: the preparation's own peak of I, G, B and the padded copy (0 when not known).
    void NoteWorkingMemory(size_t preparationBytes = 0);

    // Working images, reused from block to block and pass to pass, each sized once per run for
    // the largest block.
    CImgF m_Block;    // I: the block being smoothed
    CImgF m_Field;    // G, the structure tensors, then T, the diffusion tensors, in its place
    CImgF m_Scratch;  // B, the pre-blurred copy, in the preparation; then a band's S and its two W
    CImgF m_Padded;   // the initial blur's padded copy (first pass only)
    CImgF m_Held;     // the mean of a band's last rows, until the next band has read their old values
    CImg m_BlockMask; // view of the block's rectangle of the mask
    bool m_bBlockMasked = false;
    bool m_bSixteenBit = false; // the run's source has 2 bytes per sample
    // The largest T11² + 2·T12² + T22² of the current block, over every thread.
    std::atomic<float> m_fLargestTensorNorm{0.0f};

    const BlockQueue* m_pQueue = nullptr; // the run's queue, for the memory figure
    std::atomic<uint64_t> m_iSteps{0};
    size_t m_iPeakBytes = 0;
    size_t m_iPrepPeakBytes = 0;
};

using Algorithm = ::Algorithm<SmoothingKernel>;

// The progress fraction the worker reports for CMD_GET_STATE (1.0 once finished, else at most 0.999).
float WorkerProgress(const Algorithm& algorithm);

} // namespace calmora
