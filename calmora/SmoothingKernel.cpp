#include "calmora/SmoothingKernel.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "calmora/AngleBands.h"
#include "calmora/StreamlineRows.h"
#include "calmora/Tensors.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"

namespace calmora {

namespace {

// Rows per dispenser chunk of the copies in and out of the working images.
constexpr int kCopyRows = 8;
// The least rows of a band of the angle loop: fewer, and the rows its curves read beyond its own
// would cost more than its memory saves.
constexpr int kMinBandRows = 128;

// A band layout's float counts per row, for a block nx pixels wide of k channels.
BandRowFloats RowFloats(int nx, int k)
{
    return {static_cast<size_t>(CImgF::DefaultStride(nx, k)), static_cast<size_t>(CImgF::DefaultStride(nx, 4))};
}

size_t LargestNeed(const std::vector<AngleBand>& bands, const BandRowFloats& rows)
{
    size_t need = 0;
    for (const AngleBand& band : bands)
        need = std::max(need, BandFloats(band, rows));
    return need;
}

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
    m_Scratch.Free();
    m_Padded.Free();
    m_Held.Free();
    m_BlockMask.Free();
    m_bBlockMasked = false;
}

int SmoothingKernel::BlockChannels(Runner& runner) const
{
    if (m_bUseGpu)
        return 4;
    return std::max(runner.Source().m_iChannels, 4);
}

void SmoothingKernel::NoteWorkingMemory(size_t preparationBytes)
{
    const size_t held = m_Held.m_iCapacity * sizeof(float);
    const size_t images = (m_Block.m_iCapacity + m_Field.m_iCapacity + m_Scratch.m_iCapacity + m_Padded.m_iCapacity) *
                              sizeof(float) +
                          held;
    size_t stores = 0;
    if (m_pQueue)
        stores = m_pQueue->HorizontalBorders().ByteCount() + m_pQueue->VerticalBorders().ByteCount();
    m_iPeakBytes = std::max({m_iPeakBytes, images + stores, preparationBytes + held + stores});
}

void SmoothingKernel::Process(Runner& runner, Team& team)
{
    const PreparedSmoothing prepared = PrepareSmoothing(m_Params);
    runner.StartHandshake(team.Thread());
    team.Sync();

    BlockQueue& queue = runner.Queue();
    const CImg& mask = runner.Mask();
    const int channels = BlockChannels(runner);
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
        // Sized for the largest block at once: a working image that grew from block to block would
        // leave its smaller storage behind, kept for reuse.
        if (queue.Count() > 0) {
            const int w = queue.MaxOuterWidth(), h = queue.MaxOuterHeight();
            m_Block.Resize(w, h, channels);
            m_Field.Resize(w, h, 4);
            // The scratch serves the preparation, then the angle loop's bands: as many floats as
            // the larger needs, the bands' for curves as long as the diffusion tensors usually
            // allow (|T| ≤ 2 wherever the structure tensors' trace is not negative), in as many
            // bands as they may take. Beyond that, the bands would only be fewer.
            size_t scratch = TensorScratchFloats(w, h, channels);
            if (!m_bUseGpu && m_Params.stage_display == STAGE_NORMAL) {
                const int reach = CurveReach(prepared.curve, 4.0f, h);
                for (int b = 0; b < queue.Count(); ++b) {
                    const OuterRect& o = queue.Outer(b);
                    const InnerRect& in = queue.Inner(b);
                    const BandRowFloats rows = RowFloats(o.width, channels);
                    // Bands capped for a comparison take what their layout needs.
                    const size_t need = m_iMaxBandRows > 0
                                            ? LargestNeed(LayOutAngleBands(in.top, in.height, o.height, reach, rows, 0,
                                                                           kMinBandRows, m_iMaxBandRows),
                                                          rows)
                                            : LeastBandArena(in.top, in.height, o.height, reach, rows, kMinBandRows);
                    scratch = std::max(scratch, need);
                }
            }
            m_Scratch.Resize(static_cast<int>(scratch / 4), 1, 4);
        }
        const bool vector = m_StreamlinePath == StreamlinePath::Vector && BlockChannels(runner) == 4;
        Log("Streamline integration: %s\n", vector ? "four-channel vector path" : "scalar reference path");
        Log("Vector width: %s\n", SimdPathName(SimdPathRuns(m_Simd) ? m_Simd : SimdPath::Baseline));
    }
    team.Sync();

    const int blocks = queue.Count();
    for (int pass = 0; blocks > 0 && pass < m_Params.iterations; ++pass) {
        // Each block is loaded once the ones before it are written back.
        if (team.Leader())
            queue.SaveBorders(KeptBorders::AboveAndLeft);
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
            BlockStep(team, pass, prepared, queue.Inner(b).top, queue.Inner(b).height);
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

void SmoothingKernel::BlockStep(Team& team, int pass, const PreparedSmoothing& prepared, int innerTop, int innerHeight)
{
    const bool leader = team.Leader();
    const int Ny = m_Block.m_iHeight;

    // The tensor preparation.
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
    const TensorScratch scratch{&m_Scratch, &m_Padded, &m_iPrepPeakBytes};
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

    // Diffusion tensors, in the place of G.
    team.Sync();
    if (leader)
        m_fLargestTensorNorm.store(0.0f);
    team.ResetRows(Ny);
    start = SecondsNow();
    const float largest = DiffusionTensors(team, m_Field, m_Field, m_Params.sharpness, m_Params.anisotropy);
    float seen = m_fLargestTensorNorm.load();
    while (largest > seen && !m_fLargestTensorNorm.compare_exchange_weak(seen, largest)) {
    }
    // The run's timing labels ("prep", "do_blur_anisotropic", "main") are kept as they are: the
    // benchmarks and whoever reads a run's log know the steps by them.
    Log("Timing: do_blur_anisotropic %f\n", SecondsNow() - start);
    team.Sync();

    start = SecondsNow();
    AngleLoop(team, prepared, pMask, innerTop, innerHeight);
    Log("Timing: main %f\n", SecondsNow() - start);
    team.Sync();
}

void SmoothingKernel::AngleLoop(Team& team, const PreparedSmoothing& prepared, const CImg* pMask, int innerTop,
                                int innerHeight)
{
    const bool leader = team.Leader();
    const int Nx = m_Block.m_iWidth, Ny = m_Block.m_iHeight, K = m_Block.m_iChannels;
    const std::vector<float> angles = AngleSequence(m_Params.da);
    const int angleCount = static_cast<int>(angles.size());

    // Every thread lays the bands out alike, from the same figures.
    const int reach = CurveReach(prepared.curve, m_fLargestTensorNorm.load(), Ny);
    const BandRowFloats rowFloats = RowFloats(Nx, K);
    const std::vector<AngleBand> bands = LayOutAngleBands(innerTop, innerHeight, Ny, reach, rowFloats,
                                                          m_Scratch.m_iCapacity, kMinBandRows, m_iMaxBandRows);
    const size_t need = LargestNeed(bands, rowFloats);
    int heldRows = 0;
    for (const AngleBand& band : bands)
        heldRows = std::max(heldRows, band.end - band.heldFirst);
    if (leader) {
        // Curves longer than the scratch was sized for (tensors beyond the usual bound).
        if (need > m_Scratch.m_iCapacity) {
            m_Scratch.Free(); // B is no longer needed
            m_Scratch.Resize(static_cast<int>(need / 4), 1, 4);
        }
        if (heldRows > 0)
            m_Held.Resize(Nx, heldRows, K);
        NoteWorkingMemory();
        Log("Angle loop: %i band(s), curves reaching %i rows\n", static_cast<int>(bands.size()), reach);
    }
    team.Sync();

    const float N = static_cast<float>(angleCount);
    uint64_t steps = 0;
    for (size_t j = 0; j < bands.size(); ++j) {
        const AngleBand& band = bands[j];
        // The band's sum and fields hold only the rows the band writes and reads, addressed by
        // their rows in the block (a curve reads no row beyond the window: CurveReach).
        float* at = m_Scratch.m_pData;
        auto part = [&](CImgF& view, int firstRow, int endRow, int partChannels) {
            const int stride = CImgF::DefaultStride(Nx, partChannels);
            view.Wrap(at - static_cast<ptrdiff_t>(firstRow) * stride, Nx, Ny, partChannels, stride);
            const size_t floats = static_cast<size_t>(endRow - firstRow) * static_cast<size_t>(stride);
            at += (floats + kBandPartAlignment - 1) / kBandPartAlignment * kBandPartAlignment;
        };
        CImgF sum, fields[2];
        part(sum, band.first, band.end, K);
        part(fields[0], band.windowFirst, band.windowEnd, 4);
        part(fields[1], band.windowFirst, band.windowEnd, 4);
        const IntegrationBand rowsOf{band.first,     band.end,          band.windowFirst,
                                     band.windowEnd, band.countedFirst, band.countedEnd};
        const int rows = band.windowEnd - band.windowFirst;

        // S starts at zero; the first angle's field.
        SharedLines(team, band.end - band.first, kCopyRows,
                    [&](int first, int count) { RowsView(sum, band.first + first, count).Fill(0.0f); });
        if (angleCount > 0) {
            const WAngle first = MakeWAngle(angles[0], prepared.curve.dl);
            SharedLines(
                team, rows, kCopyRows,
                [&](int from, int count) {
                    uint32_t counted = 0;
                    for (int y = band.windowFirst + from; y < band.windowFirst + from + count; ++y) {
                        ComputeWRow(m_Field, fields[0], y, first, m_Simd);
                        counted += y >= rowsOf.countedFirst && y < rowsOf.countedEnd ? 1 : 0;
                    }
                    _mm_sfence(); // the streamed values are seen by every thread after the barrier
                    return counted;
                },
                kStopQuietly);
        }
        // The angle loop: the integration of one field reads one while the next angle's field is
        // written into the other.
        for (int k = 0; k < angleCount; ++k) {
            team.ResetRows(rows);
            const bool last = k + 1 == angleCount;
            const NextW next{&m_Field, &fields[(k + 1) % 2],
                             last ? WAngle{} : MakeWAngle(angles[k + 1], prepared.curve.dl)};
            do_blur_anisotropic_with_vectors_angle(team, m_Block, fields[k % 2], pMask, sum, prepared.curve,
                                                   m_StreamlinePath, &steps, last ? nullptr : &next, m_Simd, &rowsOf);
        }
        team.Sync();
        if (team.Aborted())
            break;

        // The mean over the angles. The previous band's last rows take their mean now that this
        // band has read their old values; this band's last rows wait for the next one.
        if (j > 0) {
            const AngleBand& before = bands[j - 1];
            SharedLines(
                team, before.end - before.heldFirst, kCopyRows,
                [&](int first, int count) {
                    for (int r = first; r < first + count; ++r)
                        std::memcpy(m_Block.Row(before.heldFirst + r), m_Held.Row(r),
                                    static_cast<size_t>(Nx) * K * sizeof(float));
                },
                kNeverStop);
        }
        SharedLines(
            team, band.end - band.first, kCopyRows,
            [&](int first, int count) {
                for (int r = first; r < first + count; ++r) {
                    const int y = band.first + r;
                    const float* s = sum.Row(y);
                    const float* own = m_Block.Row(y);
                    float* mean = y < band.heldFirst ? m_Block.Row(y) : m_Held.Row(y - band.heldFirst);
                    for (int x = 0; x < Nx; ++x, s += K, own += K, mean += K) {
                        const bool selected = streamline::Selected(pMask, x, y);
                        for (int c = 0; c < K; ++c)
                            mean[c] = selected ? s[c] / N : own[c];
                    }
                }
            },
            kNeverStop);
    }
    m_iSteps.fetch_add(steps);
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
