// calmora_gpu_bench: the graphics-card path on Mesa's llvmpipe against the processor path, on the
// same synthetic image, at equal threads (llvmpipe gets LP_NUM_THREADS = the processor path's
// thread count), in one run; default parameters, one iteration.
//
//   calmora_gpu_bench [--width W] [--height H] [--reps N] [--threads T]
//
// Prints the median megapixels per second of each path, their ratio and the mean absolute
// difference of the two results. Times cover whole runs: tensor preparation, the angle loop, and
// on the card the uploads and read-backs (the context and the programs are made in an untimed
// first run).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "calmora/SmoothingKernel.h"
#include "common/CImg.h"

namespace {

struct Options {
    int width = 1500;
    int height = 1000;
    int reps = 3;
    int threads = 2;
};

void MakeImage(CImg& image, int width, int height)
{
    image.Allocate(width, height, 1, 4);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
            float base = 60.0f + 100.0f * fx;
            const float dx = fx - 0.35f, dy = fy - 0.5f;
            if (dx * dx + dy * dy < 0.04f)
                base = 200.0f;
            const float texture = 12.0f * std::sin(x * 0.35f) * std::sin(y * 0.27f);
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(static_cast<int>(seed >> 24) % 41 - 20);
                const float v = c == 3 ? 255.0f : base + texture + noise;
                row[4 * x + c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
}

struct Path {
    explicit Path(bool gpu, int threads, const CImg& original)
    {
        auto owned = std::make_unique<RunEndLatch>();
        pDone = owned.get();
        algorithm.SetCallbacks(std::move(owned));
        algorithm.m_Settings.gpu = gpu ? 1 : 0;
        algorithm.m_Settings.threads = threads;
        work.AllocateLike(original);
        algorithm.SetImage(work);
    }
    double Run(const CImg& original)
    {
        std::memcpy(work.m_pData, original.m_pData, original.ByteCount());
        const auto start = std::chrono::steady_clock::now();
        algorithm.Run();
        pDone->Wait();
        while (algorithm.IsRunning())
            std::this_thread::yield();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string error;
        if (algorithm.GetError(error)) {
            std::fprintf(stderr, "run failed: %s\n", error.c_str());
            std::exit(1);
        }
        return seconds;
    }
    calmora::Algorithm algorithm;
    RunEndLatch* pDone = nullptr;
    CImg work;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--width")
            o.width = value;
        else if (name == "--height")
            o.height = value;
        else if (name == "--reps")
            o.reps = value;
        else if (name == "--threads")
            o.threads = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (o.width < 1 || o.height < 1 || o.reps < 1 || o.threads < 1) {
        std::fprintf(stderr, "sizes, repetitions and threads must be positive\n");
        return 2;
    }
    const std::string threads = std::to_string(o.threads);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", threads.c_str(), 1);
    setenv("CALMORA_GL_ALLOW_SOFTWARE", "1", 1);

    CImg original;
    MakeImage(original, o.width, o.height);
    Path processor(false, o.threads, original), card(true, o.threads, original);
    card.Run(original); // context and programs
    if (!card.algorithm.m_bUseGpu) {
        std::fprintf(stderr, "no graphics-card context (see the diagnostics with a debug build)\n");
        return 1;
    }
    std::vector<double> cpuTimes, gpuTimes;
    for (int r = 0; r < o.reps; ++r) { // interleaved, so both see the same machine load
        cpuTimes.push_back(processor.Run(original));
        gpuTimes.push_back(card.Run(original));
    }
    double difference = 0;
    for (int y = 0; y < o.height; ++y)
        for (int i = 0; i < o.width * 4; ++i)
            difference += std::abs(processor.work.Row(y)[i] - card.work.Row(y)[i]);
    difference /= static_cast<double>(o.width) * o.height * 4;

    const double megapixels = static_cast<double>(o.width) * o.height / 1e6;
    const double cpu = megapixels / Median(cpuTimes), gpu = megapixels / Median(gpuTimes);
    std::printf("image %dx%d, default parameters, %d threads (llvmpipe LP_NUM_THREADS=%d), median of %d runs\n",
                o.width, o.height, o.threads, o.threads, o.reps);
    std::printf("processor:     %8.3f MP/s\n", cpu);
    std::printf("graphics card: %8.3f MP/s (llvmpipe)\n", gpu);
    std::printf("ratio card/processor: %.3f; mean absolute difference of the results %.4f\n", gpu / cpu, difference);
    return 0;
}
