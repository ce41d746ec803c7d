// Throughput of the default sharpening of a synthetic 6000 × 4000 four-channel 8-bit image with
// the default block limit (several blocks), the share of each pass in the whole, the vertical to
// horizontal blur ratio (at 1, 8 and all threads), and the speed-up from 1 thread to 8 and to all
// processors. Medians of repeated runs, since the machine is shared; a run is timed from Run to its
// end, without the copy of the input that precedes it. Passes that run fused in one sweep report
// the sweep's time shared out as thread 0 spent it. Every vector width the processor runs is
// measured in the same run, each against the baseline: the paths take turns, round by round.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtil.h"
#include "acutix/SharpenKernel.h"
#include "common/CImg.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "common/SimdPath.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

CImg SyntheticImage()
{
    CImg img;
    img.Allocate(kWidth, kHeight, 1, 4);
    uint32_t state = 1;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = img.Row(y);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                state = state * 1664525u + 1013904223u;
                const double v = 128 + 70 * std::sin(x * 0.01 + c) * std::cos(y * 0.013) +
                                 ((x / 40 + y / 40) % 2 ? 30 : -30) + ((state >> 24) % 17);
                row[x * 4 + c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
    }
    return img;
}

// Sums the seconds of the timing lines of a run by their label.
class PassTimes {
public:
    PassTimes()
    {
        SetDiagnosticSink([this](std::string_view line) {
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || (line.substr(0, 3) != "xxx" && line.substr(0, 12) != "Timing: prep"))
                return;
            std::lock_guard lock(m_Mutex);
            const size_t value = line[0] == 'T' ? 12 : colon + 1;
            m_Seconds[std::string(line.substr(0, line[0] == 'T' ? 12 : colon))] += std::atof(
                std::string(line.substr(value)).c_str());
        });
    }
    ~PassTimes() { SetDiagnosticSink({}); }
    double operator[](const char* label)
    {
        std::lock_guard lock(m_Mutex);
        return m_Seconds[label];
    }

private:
    std::mutex m_Mutex;
    std::map<std::string, double> m_Seconds;
};

double RunOnce(const CImg& input, int threads, SimdPath simd, uint64_t* pFingerprint = nullptr)
{
    CImg img;
    img.AllocateLike(input);
    std::memcpy(img.m_pData, input.m_pData, input.ByteCount());
    acutix::Algorithm alg;
    alg.m_Settings.threads = threads;
    alg.m_Simd = simd;
    alg.SetImage(img);
    const double t0 = SecondsNow();
    alg.Run();
    while (alg.IsRunning())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = SecondsNow() - t0;
    std::string error;
    if (alg.GetError(error))
        std::fprintf(stderr, "sharpening failed: %s\n", error.c_str());
    if (pFingerprint)
        *pFingerprint = Fingerprint(img);
    return seconds;
}

double Megapixels(double seconds) { return kWidth * double(kHeight) / 1e6 / seconds; }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// acutix_bench [--repeats N]: N rounds (default 7) per thread count, each round running every path
// once, one right after the other, so that a path and the baseline meet the same load of the machine.
int main(int argc, char** argv)
{
    int repeats = 7;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--repeats") == 0 && a + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++a]));
        else {
            std::fprintf(stderr, "usage: acutix_bench [--repeats N]\n");
            return 2;
        }
    }
    const CImg input = SyntheticImage();
    const int processors = ProcessorCount();
    std::printf("Acutix default sharpening, %dx%d, 4 channels, 8 bits, %d processors, %d rounds\n", kWidth, kHeight,
                processors, repeats);

    std::vector<SimdPath> paths;
    for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512})
        if (SimdPathRuns(simd))
            paths.push_back(simd);
    for (SimdPath simd : paths) {
        uint64_t fingerprint = 0;
        RunOnce(input, processors, simd, &fingerprint);
        std::printf("Vector width %-8s result fingerprint %016llx\n", SimdPathName(simd),
                    static_cast<unsigned long long>(fingerprint));
    }

    // Medians of the sharpening's own time (the copy of the input before each run is left out), and
    // of each round's ratio to the baseline.
    const std::vector<int> threadCounts = {1, 8, processors};
    std::vector<std::vector<double>> medians(paths.size());
    for (int threads : threadCounts) {
        std::vector<std::vector<double>> seconds(paths.size());
        // Every other round in the opposite order, so that a drift of the machine's load weighs
        // on both sides alike.
        for (int r = 0; r < repeats; ++r)
            for (size_t j = 0; j < paths.size(); ++j) {
                const size_t k = r % 2 == 0 ? j : paths.size() - 1 - j;
                seconds[k].push_back(RunOnce(input, threads, paths[k]));
            }
        std::printf("%2d thread%s:\n", threads, threads == 1 ? "" : "s");
        for (size_t k = 0; k < paths.size(); ++k) {
            const double median = Median(seconds[k]);
            medians[k].push_back(median);
            std::printf("  %-8s %7.1f MP/s (median %.3f s)", SimdPathName(paths[k]), Megapixels(median), median);
            if (k > 0) {
                std::vector<double> ratios;
                for (int r = 0; r < repeats; ++r)
                    ratios.push_back(seconds[0][r] / seconds[k][r]);
                std::sort(ratios.begin(), ratios.end());
                std::printf("   against the baseline %.2f x (rounds: median %.2f, %.2f ... %.2f)",
                            Median(seconds[0]) / median, Median(ratios), ratios.front(), ratios.back());
            }
            std::printf("\n");
        }
    }
    for (size_t k = 0; k < paths.size(); ++k)
        std::printf("%-8s speed-up 1 -> 8 threads: %.2f, 1 -> %d threads: %.2f\n", SimdPathName(paths[k]),
                    medians[k][0] / medians[k][1], processors, medians[k][0] / medians[k][2]);

    for (SimdPath simd : paths) {
        for (int threads : threadCounts) {
            double whole = 0;
            PassTimes times;
            for (int i = 0; i < repeats; ++i)
                whole += RunOnce(input, threads, simd);
            const double power = times["xxx 1"] + times["xxx 4"], horizontal = times["xxx 2"],
                         vertical = times["xxx 3"], combine = times["xxx 6"];
            const double rest = whole - power - horizontal - vertical - combine;
            const double steps = times["Timing: prep"];
            std::printf("Pass shares, %s, %d thread%s (sum over %d runs, %.3f s per run):\n", SimdPathName(simd),
                        threads, threads == 1 ? "" : "s", repeats, whole / repeats);
            std::printf("  power (both)    %5.1f %%\n", 100 * power / whole);
            std::printf("  horizontal blur %5.1f %%\n", 100 * horizontal / whole);
            std::printf("  vertical blur   %5.1f %%\n", 100 * vertical / whole);
            std::printf("  combine         %5.1f %%\n", 100 * combine / whole);
            std::printf("  rest (load, scaling, clamp, write-back) %5.1f %%\n", 100 * rest / whole);
            std::printf("    of it outside the block steps (set-up, write-back) %5.1f %%\n",
                        100 * (whole - steps) / whole);
            std::printf("  vertical / horizontal blur: %.2f\n", vertical / horizontal);
        }
    }
    return 0;
}
