#include "calmora/SmoothingKernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "calmora/Tensors.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

// Rows per dispenser chunk of the copies in and out of the working images.
constexpr int kCopyRows = 8;

bool EveryPixelSelected(const CImg& mask)
{
    for (int y = 0; y < mask.m_iHeight; ++y) {
        if (std::memchr(mask.Row(y), 0, static_cast<size_t>(mask.m_iWidth)) != nullptr)
            return false;
    }
    return true;
}

} // namespace

SmoothingKernel::SmoothingKernel() : m_Params{}, m_Settings{}
{
    SetDefaults(m_Params);
    SetDefaults(m_Settings);
}

void SmoothingKernel::FreeWorkingImages()
{
    m_Block.Free();
    m_Field.Free();
    m_NextField.Free();
    m_Tensors.Free();
    m_Sum.Free();
    m_Padded.Free();
    m_BlockMask.Free();
    m_bBlockMasked = false;
}

int SmoothingKernel::BlockChannels(Runner& runner) const
{
    if (m_bUseGpu)
        return 4;
    return std::max(runner.Source().m_iChannels, 4);
}

// preparationBytes: the preparation's own peak of I, G, B and the padded copy (0 when not known).
void SmoothingKernel::NoteWorkingMemory(size_t preparationBytes)
{
    const size_t images = (m_Block.FloatCount() + m_Field.FloatCount() + m_NextField.FloatCount() +
                           m_Tensors.FloatCount() + m_Sum.FloatCount() + m_Padded.FloatCount()) *
                          sizeof(float);
    size_t stores = 0;
    if (m_pQueue)
        stores = m_pQueue->HorizontalBorders().ByteCount() + m_pQueue->VerticalBorders().ByteCount();
    const size_t sum = m_Sum.FloatCount() * sizeof(float);
    m_iPeakBytes = std::max({m_iPeakBytes, images + stores, sum + stores + preparationBytes});
}

void SmoothingKernel::Process(Runner& runner, Team& team)
{
    const PreparedSmoothing prepared = PrepareSmoothing(m_Params);
    runner.StartHandshake(team.Thread());
    team.Sync();

    BlockQueue& queue = runner.Queue();
    const CImg& mask = runner.Mask();
    if (team.Leader()) {
        m_bUseGpu = m_Gpu.UseGraphicsCard(m_Settings, prepared.curve);
        m_bSixteenBit = runner.Source().m_iBytesPerSample == 2;
        m_iSteps = 0;
        m_iPeakBytes = 0;
        m_pQueue = &queue;
        queue.m_bGpu = m_bUseGpu;
        queue.m_iMaxOuterSize = m_bUseGpu ? m_Gpu.MaxTextureSize() : 0;
        queue.Setup(runner.Source(), prepared.border, m_iMaxBlockPixels);
        if (!mask.Empty())
            queue.CullByMask(mask);
        runner.PublishBlockFigures();
        if (m_bUseGpu)
            m_Sum.Free(); // the card keeps its own sum
        else
            m_Sum.Resize(queue.MaxOuterWidth(), queue.MaxOuterHeight(), BlockChannels(runner));
        const bool vector = m_StreamlinePath == StreamlinePath::Vector && BlockChannels(runner) == 4;
        Log("Streamline integration: %s\n", vector ? "four-channel vector path" : "scalar reference path");
        Log("Vector width: %s\n", SimdPathName(SimdPathRuns(m_Simd) ? m_Simd : SimdPath::Baseline));
    }
    team.Sync();
    // The copies in and out of the working images are whole passes over memory: all threads share
    // their rows (the first touch of fresh storage included).
    SharedLines(team, m_Sum.m_iHeight, kCopyRows,
                [&](int first, int count) { RowsView(m_Sum, first, count).Fill(0.0f); });

    const int blocks = queue.Count();
    const int channels = BlockChannels(runner);
    for (int pass = 0; blocks > 0 && pass < m_Params.iterations; ++pass) {
        if (team.Leader())
            queue.SaveBorders();
        for (int b = 0; b < blocks; ++b) {
            if (team.Leader()) {
                queue.SizeBlock(b, m_Block, channels);
                m_bBlockMasked = !mask.Empty();
                if (m_bBlockMasked)
                    queue.BlockMask(b, mask, m_BlockMask);
            }
            SharedLines(team, queue.Outer(b).height, kCopyRows, [&](int first, int count) {
                for (int r = first; r < first + count; ++r)
                    queue.LoadBlockRow(b, m_Block, r);
            });
            BlockStep(team, pass, prepared);
            team.Sync();
            SharedLines(
                team, queue.Inner(b).height, kCopyRows,
                [&](int first, int count) {
                    for (int r = first; r < first + count; ++r)
                        queue.WriteBackRow(b, m_Block, r);
                },
                kNeverStop);
        }
    }
}

void SmoothingKernel::BlockStep(Team& team, int pass, const PreparedSmoothing& prepared)
{
    const bool leader = team.Leader();
    const int Nx = m_Block.m_iWidth, Ny = m_Block.m_iHeight;

    // The tensor preparation. S needs no clearing: NormalizeSum leaves it zero.
    double start = SecondsNow();
    if (leader && m_bBlockMasked && EveryPixelSelected(m_BlockMask))
        m_bBlockMasked = false;
    TensorSettings settings;
    settings.initial_gaussian = pass == 0 ? m_Params.initial_gaussian : 0.0f;
    settings.alpha = m_Params.alpha;
    settings.sigma = m_Params.sigma;
    settings.geometry = m_Params.gfact * m_Params.value_scale;
    settings.stage_display = m_Params.stage_display;
    settings.simd = m_Simd;
    if (leader)
        m_iPrepPeakBytes = 0; // written by the leader alone, in PrepareTensors too
    const TensorScratch scratch{&m_Tensors, &m_Padded, &m_iPrepPeakBytes};
    PrepareTensors(team, m_Block, m_Field, scratch, settings);
    if (leader) {
        NoteWorkingMemory(m_iPrepPeakBytes);
        Log("Timing: prep %f\n", SecondsNow() - start);
    }
    team.Sync();
    if (m_Params.stage_display != STAGE_NORMAL)
        return;

    if (m_bUseGpu) {
        if (leader)
            m_Gpu.SmoothBlock(team, m_Block, m_Field, m_Params, prepared.curve, m_bSixteenBit);
        team.Sync();
        return;
    }
    const CImg* pMask = m_bBlockMasked ? &m_BlockMask : nullptr;

    // Diffusion tensors.
    team.Sync();
    if (leader)
        m_Tensors.Resize(Nx, Ny, 4); // every value is written by DiffusionTensors
    team.ResetRows(Ny);
    start = SecondsNow();
    DiffusionTensors(team, m_Field, m_Tensors, m_Params.sharpness, m_Params.anisotropy);
    // The run's timing labels ("prep", "do_blur_anisotropic", "main") are kept as they are: the
    // benchmarks and whoever reads a run's log know the steps by them.
    Log("Timing: do_blur_anisotropic %f\n", SecondsNow() - start);
    team.Sync();

    // G becomes W (same size, contents not cleared).
    const std::vector<float> angles = AngleSequence(m_Params.da);
    if (leader) {
        m_Field.Resize(Nx, Ny, 4);
        if (angles.size() > 1)
            m_NextField.Resize(Nx, Ny, 4);
        NoteWorkingMemory(0);
    }
    team.Sync();

    // The angle loop.
    start = SecondsNow();
    uint64_t steps = 0;
    // Two fields take turns: the integration of one angle reads one while the next angle's field
    // is written into the other.
    CImgF* fields[2] = {&m_Field, &m_NextField};
    if (!angles.empty()) {
        team.ResetRows(Ny);
        ComputeW(team, m_Tensors, m_Field, angles[0], prepared.curve.dl, m_Simd);
    }
    for (size_t k = 0; k < angles.size(); ++k) {
        team.ResetRows(Ny);
        const bool last = k + 1 == angles.size();
        const NextW next{&m_Tensors, fields[(k + 1) % 2],
                         last ? WAngle{} : MakeWAngle(angles[k + 1], prepared.curve.dl)};
        do_blur_anisotropic_with_vectors_angle(team, m_Block, *fields[k % 2], pMask, m_Sum, prepared.curve,
                                               m_StreamlinePath, &steps, last ? nullptr : &next, m_Simd);
    }
    m_iSteps.fetch_add(steps);
    Log("Timing: main %f\n", SecondsNow() - start);
    team.Sync();
    if (team.Aborted())
        return;

    // The mean over the angles.
    team.ResetRows(Ny);
    NormalizeSum(team, m_Sum, m_Block, pMask, static_cast<int>(angles.size()));
    team.Sync();
}

float WorkerProgress(const Algorithm& algorithm)
{
    const Runner& runner = algorithm.GetRunner();
    if (runner.IsFinished())
        return 1.0f;
    const BlockFigures figures = runner.PublishedBlockFigures();
    const float iterations = static_cast<float>(algorithm.m_Params.iterations);
    const float da = algorithm.m_Params.da;
    const float total = algorithm.m_bUseGpu
                            ? iterations * (static_cast<float>(figures.iCount) * (360.0f / da + 2.0f))
                            : iterations * (static_cast<float>(figures.iSumOuterHeights) * (2.0f * 360.0f / da + 1.0f));
    // No blocks yet (or none selected); also parameters that make no run (refused, no passes).
    if (!(total > 0.0f))
        return 1.0f;
    const float counter = static_cast<float>(runner.ProgressCounter());
    return std::min(99.9f, 99.9f * counter / total) / 100.0f;
}

} // namespace calmora
