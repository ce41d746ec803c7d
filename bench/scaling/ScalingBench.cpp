// scaling_bench: how far each engine's speed-up from 1 thread to all processors (ProcessorCount)
// reaches the speed-up that this machine gives a pure-computation loop at the same time. The
// machine is shared, so its ceiling is measured, not assumed: every round times the loop, a
// memory-streaming loop and each engine, at 1 thread and at all processors, one right after the
// other (the loop once more after each engine); the figures are medians over the rounds, and the
// share of the ceiling is also given as the median of each round's own share.
//
//   scaling_bench [--rounds N] [--acutix WxH] [--calmora WxH]
//
// Each engine runs its defaults on the process's vector width (CALMORA_SIMD chooses another) on a
// synthetic four-channel 8-bit image; the result fingerprint shows that the runs are the usual
// ones.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtil.h"
#include "acutix/SharpenKernel.h"
#include "calmora/SmoothingKernel.h"
#include "common/CImg.h"
#include "common/Helpers.h"
#include "common/ProcessorCount.h"
#include "common/SimdPath.h"

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs work(t) on `threads` threads at once and returns the seconds until the last one ends.
double TimeThreads(int threads, const std::function<void(int)>& work)
{
    const double t0 = SecondsNow();
    std::vector<std::thread> team;
    for (int t = 1; t < threads; ++t)
        team.emplace_back(work, t);
    work(0);
    for (std::thread& thread : team)
        thread.join();
    return SecondsNow() - t0;
}

// The ceiling: arithmetic in registers only, taken in small pieces from a shared counter as the
// engines take their lines, so that nothing but the processor time the threads really get decides
// the speed-up (a thread that shares its processor with another program takes fewer pieces).
class ComputeLoop {
public:
    double Run(int threads)
    {
        m_iNext = 0;
        return TimeThreads(threads, [&](int t) {
            __m128 v[8];
            for (int k = 0; k < 8; ++k)
                v[k] = _mm_set1_ps(0.5f + 0.01f * k);
            const __m128 factor = _mm_set1_ps(0.999f), offset = _mm_set1_ps(0.001f);
            while (m_iNext.fetch_add(1, std::memory_order_relaxed) < kPieces)
                for (int64_t i = 0; i < kSteps / kPieces; ++i)
                    for (int k = 0; k < 8; ++k)
                        v[k] = _mm_add_ps(_mm_mul_ps(v[k], factor), offset);
            __m128 sum = v[0];
            for (int k = 1; k < 8; ++k)
                sum = _mm_add_ps(sum, v[k]);
            m_Sink[static_cast<size_t>(t) % kSinks] = _mm_cvtss_f32(sum);
        });
    }

private:
    static constexpr int64_t kSteps = 60'000'000, kPieces = 3000;
    static constexpr size_t kSinks = 64;
    std::atomic<int64_t> m_iNext{0};
    volatile float m_Sink[kSinks] = {};
};

// For reference: a copy through memory far larger than the caches, shared out equally; its
// speed-up tells where the memory bandwidth of the machine limits one that moves a lot of data.
class StreamLoop {
public:
    StreamLoop() : m_Source(kFloats, 1.0f), m_Destination(kFloats, 0.0f) {}
    static constexpr double Bytes() { return 2.0 * sizeof(float) * kFloats * kPasses; }
    double Run(int threads)
    {
        return TimeThreads(threads, [&](int t) {
            const size_t begin = kFloats * t / threads & ~size_t(3), end = kFloats * (t + 1) / threads & ~size_t(3);
            for (int pass = 0; pass < kPasses; ++pass) {
                for (size_t i = begin; i < end; i += 4)
                    _mm_stream_ps(m_Destination.data() + i, _mm_load_ps(m_Source.data() + i));
                _mm_sfence();
            }
        });
    }

private:
    static constexpr size_t kFloats = size_t(32) << 20; // 128 MB each way
    static constexpr int kPasses = 8;
    std::vector<float> m_Source, m_Destination;
};

// Soft gradients, hard-edged shapes, texture and noise: something for both engines to do.
CImg SyntheticImage(int width, int height)
{
    CImg image;
    image.Allocate(width, height, 1, 4);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
            float base = 60.0f + 100.0f * fx;
            if ((fx - 0.35f) * (fx - 0.35f) + (fy - 0.5f) * (fy - 0.5f) < 0.04f)
                base = 200.0f;
            if (fx > 0.6f && fx < 0.85f && fy > 0.2f && fy < 0.7f)
                base = 30.0f;
            const float texture = 12.0f * std::sin(x * 0.35f) * std::sin(y * 0.27f);
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = 20.0f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
                const float v = c == 3 ? 255.0f : base + texture + noise;
                row[4 * x + c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return image;
}

// One engine's run on a fresh copy of the input, timed from Run to its end.
template <class Engine>
double RunEngine(Engine& engine, const CImg& input, CImg& work, int threads)
{
    std::memcpy(work.m_pData, input.m_pData, input.ByteCount());
    engine.m_Settings.threads = threads;
    engine.SetImage(work);
    const double t0 = SecondsNow();
    engine.Run();
    while (engine.IsRunning())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = SecondsNow() - t0;
    std::string error;
    if (engine.GetError(error)) {
        std::fprintf(stderr, "scaling_bench: the run failed: %s\n", error.c_str());
        std::exit(1);
    }
    return seconds;
}

struct Series {
    std::vector<double> one, all;
    double Speedup() const { return Median(one) / Median(all); }
    double Round(size_t r) const { return one[r] / all[r]; }
};

bool ParseSize(const char* text, int& width, int& height)
{
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 20000 &&
           height <= 20000;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5, acutixWidth = 6000, acutixHeight = 4000, calmoraWidth = 3000, calmoraHeight = 2000;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const char* value = a + 1 < argc ? argv[a + 1] : nullptr;
        bool ok = value != nullptr;
        if (ok && arg == "--rounds")
            rounds = std::max(1, std::atoi(value));
        else if (ok && arg == "--acutix")
            ok = ParseSize(value, acutixWidth, acutixHeight);
        else if (ok && arg == "--calmora")
            ok = ParseSize(value, calmoraWidth, calmoraHeight);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "usage: scaling_bench [--rounds N] [--acutix WxH] [--calmora WxH]\n");
            return 2;
        }
        ++a;
    }
    const int processors = ProcessorCount();
    std::printf("Speed-up from 1 thread to %d (the processor count), medians of %d rounds, vector width %s\n",
                processors, rounds, SimdPathName(ProcessSimdPath()));

    const CImg acutixInput = SyntheticImage(acutixWidth, acutixHeight);
    const CImg calmoraInput = SyntheticImage(calmoraWidth, calmoraHeight);
    CImg acutixWork, calmoraWork;
    acutixWork.AllocateLike(acutixInput);
    calmoraWork.AllocateLike(calmoraInput);
    acutix::Algorithm sharpen;
    calmora::Algorithm smooth;
    calmora::SetDefaults(smooth.m_Params);
    smooth.m_Settings.gpu = 0;

    ComputeLoop compute;
    StreamLoop stream;
    Series ceiling, memory, acutixRuns, calmoraRuns;
    // Each engine's own ceiling: the loop right before its runs, at all processors once more right
    // after them, so that a change of the machine's load during a round weighs on both.
    Series acutixCeiling, calmoraCeiling;
    auto measure = [&](Series& own, Series& runs, auto&& run) {
        const double one = compute.Run(1), before = compute.Run(processors);
        runs.one.push_back(run(1));
        runs.all.push_back(run(processors));
        const double after = compute.Run(processors);
        own.one.push_back(one);
        own.all.push_back(0.5 * (before + after));
        ceiling.one.push_back(one);
        ceiling.all.push_back(own.all.back());
    };
    uint64_t acutixPrint = 0, calmoraPrint = 0;
    for (int r = 0; r < rounds; ++r) {
        memory.one.push_back(stream.Run(1));
        memory.all.push_back(stream.Run(processors));
        measure(acutixCeiling, acutixRuns,
                [&](int threads) { return RunEngine(sharpen, acutixInput, acutixWork, threads); });
        acutixPrint = Fingerprint(acutixWork);
        measure(calmoraCeiling, calmoraRuns,
                [&](int threads) { return RunEngine(smooth, calmoraInput, calmoraWork, threads); });
        calmoraPrint = Fingerprint(calmoraWork);
    }

    auto print = [&](const char* name, const Series& s) {
        std::printf("  %-34s 1 thread %7.3f s, %2d threads %7.3f s, speed-up %5.2f", name, Median(s.one), processors,
                    Median(s.all), s.Speedup());
    };
    print("pure-computation loop (ceiling)", ceiling);
    std::printf("\n");
    print("memory-streaming loop (reference)", memory);
    std::printf(", %.1f GB/s at %d threads\n", StreamLoop::Bytes() / 1e9 / Median(memory.all), processors);
    auto share = [&](const char* name, const Series& s, const Series& own, uint64_t fingerprint) {
        print(name, s);
        std::vector<double> shares;
        for (size_t r = 0; r < s.one.size(); ++r)
            shares.push_back(s.Round(r) / own.Round(r));
        std::sort(shares.begin(), shares.end());
        std::printf("\n  %-34s its ceiling %.2f, share of it %.2f (goal 0.9; rounds: median %.2f, %.2f ... %.2f), "
                    "result fingerprint %016llx\n",
                    "", own.Speedup(), s.Speedup() / own.Speedup(), Median(shares), shares.front(), shares.back(),
                    static_cast<unsigned long long>(fingerprint));
    };
    char label[64];
    std::snprintf(label, sizeof label, "Acutix defaults, %dx%d", acutixWidth, acutixHeight);
    share(label, acutixRuns, acutixCeiling, acutixPrint);
    std::snprintf(label, sizeof label, "Calmora defaults, %dx%d", calmoraWidth, calmoraHeight);
    share(label, calmoraRuns, calmoraCeiling, calmoraPrint);
    return 0;
}
