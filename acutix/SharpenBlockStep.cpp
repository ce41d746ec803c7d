#include "acutix/SharpenBlockStep.h"

#include <algorithm>
#include <cstdint>

#include "acutix/Combine.h"
#include "acutix/GammaPower.h"
#include "acutix/RecursiveGaussianLine.h"
#include "acutix/SampleRows.h"
#include "algorithm/BlockQueue.h"
#include "common/CImg.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace acutix {

namespace {

// Copies whole vectors past the cache: the row is not read again before the column sweep, which
// starts at the other end of the block.
void StreamRow(float* to, const float* from, int vectors)
{
    if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
        for (int k = 0; k < vectors; ++k)
            _mm_stream_ps(to + 4 * k, _mm_load_ps(from + 4 * k));
        _mm_sfence();
    } else {
        std::copy(from, from + 4 * vectors, to);
    }
}

// The first `vectors` four-float vectors of a row of the vertical blur's results.
void StoreVectors(float* to, const __m128* values, int vectors)
{
    for (int k = 0; k < vectors; ++k)
        _mm_storeu_ps(to + 4 * k, values[k]);
}

void StoreVectors(float* to, const float* values, int vectors)
{
    for (int k = 0; k < vectors; ++k)
        _mm_storeu_ps(to + 4 * k, _mm_loadu_ps(values + 4 * k));
}

void PrefetchBytes(const uint8_t* p, size_t bytes)
{
    for (size_t b = 0; b < bytes; b += 64)
        _mm_prefetch(reinterpret_cast<const char*>(p + b), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + bytes - 1), _MM_HINT_T0);
}

// Part `index` of `count` equal parts of `total`, rounded so that the parts add up to it.
uint32_t Share(int64_t total, int64_t index, int64_t count)
{
    return static_cast<uint32_t>(total * (index + 1) / count - total * index / count);
}

void Grow(CImgF& image, int width, int height, int channels)
{
    if (image.m_iWidth < width || image.m_iHeight < height || image.m_iChannels != channels) {
        image.Resize(width, height, channels);
        image.Fill(0.0f);
    }
}

// The passes of the block step in printing order. Fused passes run in one sweep; thread 0 measures
// the time it spends in each, and the sweep's elapsed time is printed shared out in that proportion.
enum PassIndex { kScale, kPower, kRows, kColumns, kInversePower, kLimit, kCombine, kScaleBack, kPassCount };

struct PassInfo {
    const char* label;
    bool runs;    // the power passes run only when gamma is not 1
    bool checked; // stops on the abort flag and counts progress
};

class Timer {
public:
    explicit Timer(bool on) : m_bOn(on), m_dLast(on ? SecondsNow() : 0.0) {}
    // Adds the time since the last call to pass p.
    void Charge(double (&seconds)[kPassCount], int p)
    {
        if (!m_bOn)
            return;
        const double now = SecondsNow();
        seconds[p] += now - m_dLast;
        m_dLast = now;
    }

private:
    bool m_bOn;
    double m_dLast;
};

// Rows of a strip gathered for the per-pixel steps, so that they run (and are timed) in batches.
constexpr int kBatchRows = 16;

} // namespace

void SharpenBlockStep(Team& team, const BlockQueue& queue, int i, const CImg& source, CImgF& result, CImg& staged,
                      const PreparedSharpen& prepared, SharpenBuffers& buffers)
{
    const bool leader = team.Leader();
    const double t0 = leader ? SecondsNow() : 0.0;
    const SharpenParameters& p = prepared.params;
    const OuterRect& o = queue.Outer(i);
    const InnerRect& in = queue.Inner(i);
    // Thread 0 points the views at this block just before; they are only used after the first barrier.
    const int width = o.width, height = o.height;
    const int sourceChannels = source.m_iChannels;
    const int channels = std::max(4, sourceChannels);
    const int floats = width * channels;
    const bool power = prepared.power;
    const bool wide = prepared.simd == SimdPath::Avx2;
    const auto powerRow = wide ? GammaPowerRowAvx2 : GammaPowerRow;
    const auto combineRow = wide ? CombineRowAvx2 : CombineRow;
    const auto scaleRow = wide ? ScaleRowAvx2 : ScaleRow;
    const auto clampRow = wide ? ClampRowAvx2 : ClampRow;

    // The labels are the run's timing labels ("xxx 0" … "xxxx"), kept as they are: the benchmark
    // and whoever reads a run's log know the passes by them.
    const PassInfo passes[kPassCount] = {
        {"xxx 0", true, false}, {"xxx 1", power, true}, {"xxx 2", true, true}, {"xxx 3", true, true},
        {"xxx 4", power, true}, {"xxx 5", true, true},  {"xxx 6", true, true}, {"xxxx", true, false},
    };
    double seconds[kPassCount] = {};

    // Rows: load, scale, power and horizontal blur, each row handled in a buffer of its own and
    // streamed into the result image.
    const size_t lineVectors = static_cast<size_t>(width) + LineRoom(prepared.gauss);
    const int rowVectors = (floats + 3) / 4;
    // The wide path takes kWideRows rows at a time, so that its horizontal blur runs their lines
    // side by side.
    const int32_t rowChunk = wide ? kWideRows : 1;
    auto rowSweep = [&](int32_t y0, int32_t count) {
        Timer timer(leader);
        Grow(buffers.row, width, rowChunk, channels);
        float* rows[kWideRows];
        // Row by row, so that each row is still in the cache for its power.
        for (int j = 0; j < count; ++j) {
            rows[j] = buffers.row.Row(j);
            queue.LoadBlockRow(i, buffers.row, y0 + j, j);
            scaleRow(rows[j], floats, prepared.scale);
            timer.Charge(seconds, kScale);
            if (power)
                powerRow(rows[j], floats, p.gamma);
            timer.Charge(seconds, kPower);
        }
        if (wide)
            BlurRowsAvx2(rows, count, width, channels, prepared.gauss, buffers.wideLine);
        else
            BlurRow(rows[0], width, channels, prepared.gauss, buffers.line.Data(lineVectors));
        timer.Charge(seconds, kRows);
        for (int j = 0; j < count; ++j)
            StreamRow(result.Row(y0 + j), rows[j], rowVectors);
        timer.Charge(seconds, kScale);
        return static_cast<uint32_t>(count) * (power ? 2u : 1u);
    };

    // Strips of the inner columns (the vertical blur, and all after it, is column by column, so the
    // border columns would only be computed to be dropped): vertical blur, then for the inner rows
    // inverse power, limit, combine with the unsharpened pixels (loaded again from the source, which
    // still holds them) and scaling back into the staged rows.
    // The wide path converts 8-bit samples of the block's own layout and scales them in one go.
    const bool bytesInOneGo = wide && source.m_iBytesPerSample == 1 && sourceChannels == channels;
    const int stripPixels = StripPixels(height, channels, prepared.gauss);
    const int32_t strips = (in.width + stripPixels - 1) / stripPixels;
    const uint32_t rowPasses = power ? 3u : 2u;
    auto columnSweep = [&](int32_t s) {
        Timer timer(leader);
        const int x0 = in.left + s * stripPixels, x1 = std::min(x0 + stripPixels, in.left + in.width);
        const int pixels = x1 - x0, stripFloats = pixels * channels;
        const int vectors = StripVectors(pixels, channels);
        Grow(buffers.original, stripPixels, kBatchRows, channels);
        Grow(buffers.blurred, stripPixels, kBatchRows, channels);
        CImgF& O = buffers.original;
        CImgF& U = buffers.blurred;
        // The anti-causal pass hands the rows over from the bottom up; a batch holds up to
        // kBatchRows of them in top-down order, row j being block row low + j.
        int batched = 0, low = 0;
        auto flush = [&] {
            timer.Charge(seconds, kColumns);
            if (power)
                for (int j = 0; j < batched; ++j)
                    powerRow(U.Row(j), stripFloats, prepared.inverseGamma);
            timer.Charge(seconds, kInversePower);
            for (int j = 0; j < batched; ++j)
                clampRow(U.Row(j), stripFloats);
            timer.Charge(seconds, kLimit);
            if (bytesInOneGo) {
                for (int j = 0; j < batched; ++j)
                    ScaledFromBytesAvx2(source.Row(o.y + low + j) + (o.x + x0) * channels, O.Row(j), stripFloats,
                                        prepared.scale);
            } else {
                if (channels > sourceChannels)
                    for (int j = 0; j < batched; ++j)
                        std::fill(O.Row(j), O.Row(j) + stripFloats, 0.0f);
                O.CopyFrom(source, o.x + x0, o.y + low, 0, 0, pixels, batched);
                for (int j = 0; j < batched; ++j)
                    scaleRow(O.Row(j), stripFloats, prepared.scale);
            }
            for (int j = 0; j < batched; ++j)
                combineRow(O.Row(j), U.Row(j), pixels, channels, sourceChannels, p);
            timer.Charge(seconds, kCombine);
            if (bytesInOneGo) {
                for (int j = 0; j < batched; ++j)
                    ScaledToBytesAvx2(U.Row(j), staged.Row(low - in.top + j) + (x0 - in.left) * channels, stripFloats,
                                      prepared.unscale);
            } else {
                for (int j = 0; j < batched; ++j)
                    scaleRow(U.Row(j), stripFloats, prepared.unscale);
                U.CopyTo(staged, 0, 0, x0 - in.left, low - in.top, pixels, batched);
            }
            timer.Charge(seconds, kScaleBack);
            batched = 0;
        };
        auto emit = [&](int y, const auto* values) {
            if (y < in.top || y >= in.top + in.height)
                return;
            if (batched == 0) {
                low = std::max(in.top, y - kBatchRows + 1);
                // The batch's unsharpened pixels and staged rows are far apart in memory; fetched
                // now, they arrive while the blur hands over the batch's rows.
                const size_t sourcePixel = static_cast<size_t>(source.m_iBytesPerSample) * sourceChannels;
                for (int r = low; r <= y; ++r) {
                    PrefetchBytes(source.Row(o.y + r) + (o.x + x0) * sourcePixel, pixels * sourcePixel);
                    PrefetchBytes(staged.Row(r - in.top) + (x0 - in.left) * sourcePixel, pixels * sourcePixel);
                }
            }
            StoreVectors(U.Row(y - low), values, vectors);
            ++batched;
            if (y == low)
                flush();
        };
        if (wide)
            BlurColumnStripWide(result, x0 * channels, stripFloats, prepared.gauss, buffers.wideStrip, emit);
        else
            BlurColumnStrip(result, x0 * channels, stripFloats, prepared.gauss, buffers.strip, emit);
        timer.Charge(seconds, kColumns);
        return static_cast<uint32_t>(Share(o.width, s, strips) + rowPasses * Share(height, s, strips));
    };

    // After a cancellation thread 0 goes on through the remaining passes without running them, so
    // that each prints its lines once, as it would have had it found the abort flag itself.
    bool aborted = false;
    double mark = t0;
    auto sweep = [&](int first, int last, int32_t lines, int32_t chunk, auto&& work) {
        bool cut = aborted;
        if (!aborted) {
            try {
                // A team whose barriers do not throw (SoloTeam) reports the stop here.
                aborted = cut = SharedLines(team, lines, chunk, work, kStopQuietly);
            } catch (const AbortedException&) {
                if (!leader)
                    throw;
                aborted = true;
                cut = team.CutShort();
            }
        }
        if (!leader)
            return;
        const double now = SecondsNow();
        double spent = 0;
        for (int k = first; k <= last; ++k)
            spent += seconds[k];
        for (int k = first; k <= last; ++k) {
            if (cut && passes[k].runs && passes[k].checked)
                Log("cancelled\n");
            const double share = spent > 0 ? seconds[k] / spent : (k == first ? 1.0 : 0.0);
            Log("%s: %f\n", passes[k].label, (now - mark) * share);
        }
        mark = now;
    };
    sweep(kScale, kRows, height, rowChunk, rowSweep);
    sweep(kColumns, kScaleBack, strips, 1, [&](int32_t s, int32_t) { return columnSweep(s); });
    if (leader)
        Log("Timing: prep %f\n", mark - t0);
    if (aborted)
        throw AbortedException();
}

} // namespace acutix
