/*
 * Sharpens one block as a fixed sequence of passes whose lines are shared among the threads of the
 * run. The block is scaled and copied to the result, the copy is blurred along rows and then
 * columns, in the gamma space if needed, and it is then limited, combined with the scaled block
 * and scaled back. Every thread has to enter with the same block, result and parameters but its
 * own line buffers, since all of them walk the same pass list and meet at the barriers inside each
 * pass.
 */
#include "acutix/SharpenBlock.h"

#include <algorithm>
#include <functional>

#include "acutix/Combine.h"
#include "acutix/GammaPower.h"
#include "acutix/RecursiveGaussianLine.h"
#include "common/CImgF.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"

namespace acutix {

namespace {

void ScaleRow(float* values, int n, float factor)
{
    const __m128 f = _mm_set1_ps(factor);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), f));
    for (; i < n; ++i)
        values[i] *= factor;
}

void ClampRow(float* values, int n)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(values + i, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(values + i), zero), one));
    for (; i < n; ++i)
        values[i] = std::min(std::max(values[i], 0.0f), 1.0f);
}

// One entry of the pass list; `line` handles a single row or column group and returns its progress
// steps.
struct Pass {
    const char* label; // of the timing line printed after the pass
    bool runs;         // the power passes run only when gamma is not 1
    bool checked;      // stops on the abort flag and counts progress
    int32_t lines;
    std::function<uint32_t(int32_t)> line;
};

} // namespace

void SharpenBlock(SharedLines& team, CImgF& block, CImgF& result, const PreparedSharpen& prepared,
                  int sourceChannels, LineBuffer& rowBuffer, LineBuffer& columnBuffer)
{
    const bool zero = team.Thread() == 0;
    const double t0 = zero ? SecondsNow() : 0.0;
    const SharpenParameters& p = prepared.params;
    const int width = block.m_iWidth, height = block.m_iHeight, channels = block.m_iChannels;
    const int floats = width * channels;
    const int groupPixels = ColumnGroupPixels(channels);
    const int32_t groups = (width + groupPixels - 1) / groupPixels;
    const int room = LineRoom(prepared.gauss);
    // One vector per pixel is enough for any channel count, because BlurRow filters wider pixels
    // four channels at a time and reuses the buffer.
    const size_t rowVectors = static_cast<size_t>(width) + room;
    const size_t columnVectors = (2 * static_cast<size_t>(height) + room) * ColumnGroupVectors(width, channels);

    // A completed run counts 3 × height + width progress steps, plus 2 × height when the power
    // passes run.
    Pass passes[] = {
        {"xxx 0", true, false, height,
         [&](int32_t y) {
             // The block keeps the scaled, unblurred samples for the combine pass, while the later
             // passes up to there change only the copy.
             float* row = block.Row(y);
             ScaleRow(row, floats, prepared.scale);
             std::copy(row, row + floats, result.Row(y));
             return 0u;
         }},
        {"xxx 1", prepared.power, true, height,
         [&](int32_t y) {
             GammaPowerRow(result.Row(y), floats, p.gamma);
             return 1u;
         }},
        {"xxx 2", true, true, height,
         [&](int32_t y) {
             BlurRow(result.Row(y), width, channels, prepared.gauss, rowBuffer.Data(rowVectors));
             return 1u;
         }},
        {"xxx 3", true, true, groups,
         [&](int32_t g) {
             // The last group may be narrower: with groups of 4 and a width of 10 it covers
             // columns 8 and 9 and returns 2, so the steps add up to the width.
             const int x0 = g * groupPixels, x1 = std::min(x0 + groupPixels, width);
             BlurColumns(result, x0, x1, prepared.gauss, columnBuffer.Data(columnVectors));
             return static_cast<uint32_t>(x1 - x0);
         }},
        {"xxx 4", prepared.power, true, height,
         [&](int32_t y) {
             GammaPowerRow(result.Row(y), floats, prepared.inverseGamma);
             return 1u;
         }},
        {"xxx 5", true, true, height,
         [&](int32_t y) {
             ClampRow(result.Row(y), floats);
             return 1u;
         }},
        {"xxx 6", true, true, height,
         [&](int32_t y) {
             CombineRow(block.Row(y), result.Row(y), width, channels, sourceChannels, p);
             return 1u;
         }},
        {"xxxx", true, false, height,
         [&](int32_t y) {
             // Only the result returns to the source range; the block is left scaled.
             ScaleRow(result.Row(y), floats, prepared.unscale);
             return 0u;
         }},
    };

    // After a cancellation thread 0 goes on through the remaining passes without running them,
    // so that each prints its lines once, as it would have had it found the abort flag itself.
    bool aborted = false;
    double mark = t0;
    for (Pass& pass : passes) {
        if (pass.runs && !aborted) {
            try {
                // The barrier ending each pass is what lets the column blur read rows that other
                // threads have blurred.
                team.Run(pass.lines, pass.checked, pass.line);
            } catch (const AbortedException&) {
                // The other threads leave at once; thread 0 stays only to finish the log and makes
                // no further Run calls.
                if (!zero)
                    throw;
                aborted = true;
                // If the abort surfaced only at the closing barrier, after this thread had run out
                // of lines, the pass is not logged as cancelled.
                if (pass.checked && team.CutShort())
                    Log("cancelled\n");
            }
        } else if (pass.runs && pass.checked) {
            Log("cancelled\n");
        }
        if (zero) {
            const double now = SecondsNow();
            // Skipped passes print a line too, with a time near zero. The first one also includes
            // the set-up, as mark starts at t0.
            Log("%s: %f\n", pass.label, now - mark);
            mark = now;
        }
    }
    if (zero)
        Log("Timing: prep %f\n", mark - t0);
    // Raised only after the log is complete, so thread 0 also reports the cancellation to its
    // caller.
    if (aborted)
        throw AbortedException();
}

} // namespace acutix
