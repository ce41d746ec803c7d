// A small concrete algorithm that follows the whole runner skeleton: blocks with a border, mask
// culling, several Sync stages per block, rows shared through the RowDispenser, progress, and
// hooks to fail or stall on purpose. Each pass replaces every selected pixel by the mean of its
// 3 × 3 neighbourhood (clamped at the block's edges), so a run over blocks must equal the same
// filter over the whole image.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "algorithm/Algorithm.h"
#include "common/CImgF.h"
#include "common/Exception.h"

namespace boxtest {

struct Parameters {
    int32_t iterations = 1;
    int32_t maxPixels = -1;
    int32_t failThread = -1;         // this thread throws …
    int32_t failAtBlock = 0;         // … when it reaches this block of the first pass
    int32_t failOutOfMemory = 0;     // … std::bad_alloc instead of an Exception
    int32_t failBeforeHandshake = 0; // thread 0 throws before the start handshake
    int32_t stall = 0;               // every thread loops until aborted
    int32_t syncOnly = 0;            // no pixel work, only the skeleton's Sync calls
};
struct PluginSettings {
    int32_t threads = 0;
};

// The two engines' runner policies.
inline constexpr RunnerPolicy kWorkerPolicy{"Processing thread %i", "calmora-w %i", true, false};
inline constexpr RunnerPolicy kSharpeningPolicy{"thread %i", "acutix-w %i", false, true};

template <const RunnerPolicy& Policy>
class BoxKernel {
public:
    static constexpr RunnerPolicy kRunnerPolicy = Policy;

    Parameters m_Params;
    PluginSettings m_Settings;
    std::atomic<int> m_iProcessCalls{0};
    int64_t m_iPixelsPerThread = 0; // no limit: the tests ask for many threads on small images

    void FreeWorkingImages()
    {
        m_Block.Free();
        m_Result.Free();
    }

    void Process(Runner& r, Team& team)
    {
        const int iThread = team.Thread();
        ++m_iProcessCalls;
        if (iThread == 0 && m_Params.failBeforeHandshake)
            throw Exception("failed before the handshake");
        r.StartHandshake(iThread);
        r.Sync();
        if (iThread == 0) {
            r.Queue().Setup(r.Source(), 1, m_Params.maxPixels);
            if (!r.Mask().Empty())
                r.Queue().CullByMask(r.Mask());
            r.PublishBlockFigures();
        }
        r.Sync();
        if (m_Params.stall) {
            while (!r.Aborted())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            r.Sync();
        }
        const int blocks = r.Queue().Count();
        for (int pass = 0; pass < m_Params.iterations; ++pass) {
            if (iThread == 0)
                r.Queue().SaveBorders();
            for (int b = 0; b < blocks; ++b) {
                if (iThread == 0) {
                    r.Queue().LoadBlock(b, m_Block, 4);
                    if (!r.Mask().Empty())
                        r.Queue().BlockMask(b, r.Mask(), m_BlockMask);
                    else
                        m_BlockMask.Free();
                }
                r.Sync();
                if (pass == 0 && b == m_Params.failAtBlock && iThread == m_Params.failThread) {
                    if (m_Params.failOutOfMemory)
                        throw std::bad_alloc();
                    throw Exception(StringPrintfForTest(iThread));
                }
                if (!m_Params.syncOnly)
                    BlockStep(r, iThread);
                r.Sync();
                if (iThread == 0)
                    r.Queue().WriteBack(b, m_Block);
            }
        }
    }

    static std::string StringPrintfForTest(int iThread) { return "thread " + std::to_string(iThread) + " failed"; }

private:
    void BlockStep(Runner& r, int iThread)
    {
        if (iThread == 0) {
            m_Result.Resize(m_Block.m_iWidth, m_Block.m_iHeight, m_Block.m_iChannels);
            r.Rows().Reset(m_Block.m_iHeight);
        }
        r.Sync();
        int32_t y;
        while (r.Rows().Take(y)) {
            if (r.Aborted())
                break;
            r.AddProgress();
            for (int x = 0; x < m_Block.m_iWidth; ++x)
                for (int c = 0; c < m_Block.m_iChannels; ++c)
                    m_Result.At(x, y, c) = Selected(x, y) ? Mean(x, y, c) : m_Block.At(x, y, c);
        }
        r.Sync();
        if (iThread == 0)
            m_Block.Swap(m_Result);
        r.Sync();
    }

    bool Selected(int x, int y) const { return m_BlockMask.Empty() || m_BlockMask.Row(y)[x] != 0; }

    float Mean(int x, int y, int c) const
    {
        float sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = std::clamp(x + dx, 0, m_Block.m_iWidth - 1);
                const int yy = std::clamp(y + dy, 0, m_Block.m_iHeight - 1);
                sum += m_Block.At(xx, yy, c);
            }
        return sum / 9.0f;
    }

    CImgF m_Block, m_Result;
    CImg m_BlockMask;
};

template <const RunnerPolicy& Policy>
using BoxAlgorithm = ::Algorithm<BoxKernel<Policy>>;

} // namespace boxtest
