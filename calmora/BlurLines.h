// Shared by the blur kernels: the line geometry of an axis, and how a kernel written on the lane
// layer (common/Lanes.h) runs over groups of lines.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "common/CImgF.h"
#include "common/Lanes.h"

namespace calmora::blur {

// Where the samples of a group of lanes lie: sample m of lane l starts at
// base + m × sampleStep + l × laneStep (in floats). A lane is one float or one vector of four.
struct LaneGroup {
    float* base;
    ptrdiff_t sampleStep;
    ptrdiff_t laneStep;
    int samples;
};

// Along y the samples of a group are a whole row apart, too far for the hardware prefetcher to
// follow: ask for the group's cache lines a few rows ahead. Along x the access is sequential.
constexpr int kPrefetchRows = 8;
template <int Floats>
inline void PrefetchSample(const float* sample)
{
    if constexpr (Floats >= 16)
        for (int f = 0; f < Floats; f += 16)
            _mm_prefetch(reinterpret_cast<const char*>(sample + f), _MM_HINT_T0);
}

// Throws Exception unless axis is 'x' or 'y'; `who` names the operation in the message.
void CheckAxis(char axis, const char* who);
// Asserts that [firstLine, firstLine + lineCount) lies within the axis's lines.
void CheckLineRange(const CImgF& image, char axis, int firstLine, int lineCount);
// The 128-bit path along x: four channels, rows on 16-byte multiples.
inline bool FourChannelRows(const CImgF& image) { return image.m_iChannels == 4 && image.m_iStride % 4 == 0; }

// Adjacent floats of a row filtered together along y: four cache lines per row. On an EPYC server
// core (calmora_filters_bench, 3000 × 2000 × 4) 64 floats ran the y passes about 1.3× faster than
// 16; 128 gained nothing more.
constexpr int kColumnGroupFloats = 64;
// Rows filtered together along x on the vector path, so one row's dependency chain hides behind
// the others'.
constexpr int kRowGroup = 4;

// Widest box: beyond it the float arithmetic of the box offsets is meaningless and the int
// indices would overflow. The BoxGaussian padding (3 × the width) stays far within int.
constexpr float kMaxBoxWidth = 16777216.0f; // 2^24

// Scratch floats that RunLines's kernels need for lineCount lines along the axis.
inline size_t ScratchFloats(const CImgF& image, char axis, int lineCount)
{
    if (axis == 'x')
        return static_cast<size_t>(image.m_iWidth) * kRowGroup * (FourChannelRows(image) ? 4 : 1);
    const int span = lineCount * image.m_iChannels;
    return static_cast<size_t>(image.m_iHeight) * std::min(span, kColumnGroupFloats);
}

// Runs a kernel over lines [firstLine, firstLine + lineCount). A kernel is an object with
//   template <typename V, int NL> void Run(const LaneGroup&, float* scratch) const;
// that filters NL lanes of type V along their samples, using samples × NL × Lane<V>::kFloats
// floats of scratch (ScratchFloats in all). Every float of a line is filtered with the same
// operations whatever lane type or group carries it, so any split of the lines gives the same bits.
template <typename Kernel>
void RunLines(CImgF& image, char axis, int firstLine, int lineCount, const Kernel& kernel, float* scratch)
{
    const int channels = image.m_iChannels;
    const ptrdiff_t stride = image.m_iStride;
    const int lineEnd = firstLine + lineCount;
    if (axis == 'x') {
        const int samples = image.m_iWidth;
        if (FourChannelRows(image)) {
            int row = firstLine;
            for (; row + kRowGroup <= lineEnd; row += kRowGroup)
                kernel.template Run<Vec4, kRowGroup>(LaneGroup{image.Row(row), 4, stride, samples}, scratch);
            for (; row < lineEnd; ++row)
                kernel.template Run<Vec4, 1>(LaneGroup{image.Row(row), 4, 0, samples}, scratch);
        } else {
            // Each channel on its own, one float per lane, rows again in groups.
            int row = firstLine;
            for (; row + kRowGroup <= lineEnd; row += kRowGroup)
                for (int c = 0; c < channels; ++c)
                    kernel.template Run<float, kRowGroup>(LaneGroup{image.Row(row) + c, channels, stride, samples},
                                                          scratch);
            for (; row < lineEnd; ++row)
                for (int c = 0; c < channels; ++c)
                    kernel.template Run<float, 1>(LaneGroup{image.Row(row) + c, channels, 0, samples}, scratch);
        }
        return;
    }
    // Along y every float of a row is a separate signal: walk a group of adjacent floats down
    // the rows together, which keeps the memory access row by row.
    const int samples = image.m_iHeight;
    float* const row0 = image.Row(0);
    int f = firstLine * channels;
    const int floatEnd = lineEnd * channels;
    for (; f + kColumnGroupFloats <= floatEnd; f += kColumnGroupFloats)
        kernel.template Run<Vec4, kColumnGroupFloats / 4>(LaneGroup{row0 + f, stride, 4, samples}, scratch);
    for (; f + 16 <= floatEnd; f += 16)
        kernel.template Run<Vec4, 4>(LaneGroup{row0 + f, stride, 4, samples}, scratch);
    for (; f + 4 <= floatEnd; f += 4)
        kernel.template Run<Vec4, 1>(LaneGroup{row0 + f, stride, 0, samples}, scratch);
    for (; f < floatEnd; ++f)
        kernel.template Run<float, 1>(LaneGroup{row0 + f, stride, 0, samples}, scratch);
}

} // namespace calmora::blur
