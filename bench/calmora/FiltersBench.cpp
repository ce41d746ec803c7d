// Speed of the blur filters on a 3000 × 2000 four-channel image: median of several runs, in
// megapixels per second per pass. Odd-stride rows force the per-channel path along x, for
// comparison with the vector path on the same data (along y both walk column groups). Each pass runs
// on every vector width the processor has, against the baseline.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "calmora/Blur.h"
#include "common/CImgF.h"
#include "common/SimdPath.h"

namespace {

// Times the in-place blur functions and prints one row per filter and vector width. main hands
// Report a filter wrapped in a lambda; Report builds a noise image with MakeImage, keeps it
// untouched and lets the filter work on a second buffer. MedianSeconds refills that buffer before
// each timed call, so the runs of one report start from the same pixels. The first width that runs
// sets the baseline for the rows after it.
constexpr int kWidth = 3000, kHeight = 2000, kRuns = 7;

// The returned image is wrapped round storage, which the caller must therefore keep alive and
// unresized. extraStride counts floats: four channels and an extra 1 give 12001 floats a row.
CImgF MakeImage(int channels, int extraStride, std::vector<float>& storage)
{
    const int stride = kWidth * channels + extraStride;
    storage.assign(static_cast<size_t>(stride) * kHeight, 0.0f);
    uint32_t state = 1;
    for (float& v : storage) {
        // The state starts at 1 in each call and unsigned overflow wraps, so equal sizes get equal
        // noise; the top byte gives whole values from 0 to 255.
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 24);
    }
    CImgF image;
    image.Wrap(storage.data(), kWidth, kHeight, channels, stride);
    return image;
}

// reset runs before the clock starts, so its copying is not part of the measured time.
double MedianSeconds(const std::function<void()>& pass, const std::function<void()>& reset)
{
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        reset();
        const auto start = std::chrono::steady_clock::now();
        pass();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // With seven runs the median sits at index 3; nth_element settles that position without
    // sorting the rest.
    std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
    return times[kRuns / 2];
}

// Times the pass on every vector width this processor runs, the baseline first, and prints each
// against the baseline.
void Report(const char* name, int channels, int extraStride, const std::function<void(CImgF&, SimdPath)>& pass)
{
    std::vector<float> original, working;
    CImgF source = MakeImage(channels, extraStride, original);
    working = original;
    CImgF image;
    // working already has its final size, so this pointer stays valid while the resets copy into
    // the same buffer.
    image.Wrap(working.data(), source.m_iWidth, source.m_iHeight, channels, source.m_iStride);
    double baseline = 0;
    for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512}) {
        if (!SimdPathRuns(simd))
            continue;
        const double seconds = MedianSeconds(
            [&] { pass(image, simd); },
            [&] { std::memcpy(working.data(), original.data(), original.size() * sizeof(float)); });
        if (baseline == 0)
            baseline = seconds;
        // Six megapixels over the median time: 12 ms gives 500 Mpx/s. A last figure above 1 means
        // faster than the baseline.
        std::printf("%-44s %-8s %8.2f ms %9.1f Mpx/s (%.2f x the baseline)\n", name, SimdPathName(simd), seconds * 1e3,
                    kWidth * double(kHeight) / seconds / 1e6, baseline / seconds);
    }
}

} // namespace

int main()
{
    using namespace calmora;
    std::printf("blur filters, %d x %d pixels, median of %d runs\n", kWidth, kHeight, kRuns);
    std::atomic<bool> abort{false};
    for (char axis : {'x', 'y'}) {
        char name[64];
        std::snprintf(name, sizeof name, "RecursiveGaussian %c sigma 1.1, 4 ch vector", axis);
        Report(name, 4, 0, [axis](CImgF& image, SimdPath simd) { RecursiveGaussian(image, axis, 1.1f, simd); });
        std::snprintf(name, sizeof name, "RecursiveGaussian %c sigma 1.1, 4 ch odd stride", axis);
        Report(name, 4, 1, [axis](CImgF& image, SimdPath simd) { RecursiveGaussian(image, axis, 1.1f, simd); });
        std::snprintf(name, sizeof name, "RecursiveGaussian %c sigma 1.1, 1 ch", axis);
        Report(name, 1, 0, [axis](CImgF& image, SimdPath simd) { RecursiveGaussian(image, axis, 1.1f, simd); });
        for (float width : {2.0f, 59.749f}) {
            std::snprintf(name, sizeof name, "BoxBlur %c width %g, 4 ch vector", axis, width);
            Report(name, 4, 0, [axis, width](CImgF& image, SimdPath simd) { BoxBlur(image, axis, width, simd); });
            std::snprintf(name, sizeof name, "BoxBlur %c width %g, 4 ch odd stride", axis, width);
            Report(name, 4, 1, [axis, width](CImgF& image, SimdPath simd) { BoxBlur(image, axis, width, simd); });
        }
    }
    // As the tensor preparation calls them: line ranges of 8 rows or 16 columns per call.
    auto inChunks = [](CImgF& image, char axis, const std::function<void(int, int)>& lines) {
        const int total = BlurLineCount(image, axis), chunk = axis == 'x' ? 8 : 16;
        // The last chunk takes what remains: 20 lines in chunks of 16 give calls for 16 and then
        // 4.
        for (int first = 0; first < total; first += chunk)
            lines(first, std::min(chunk, total - first));
    };
    for (char axis : {'x', 'y'}) {
        char name[64];
        std::snprintf(name, sizeof name, "RecursiveGaussianLines %c in chunks, 4 ch", axis);
        // inChunks can be captured by reference because Report makes its last call to the pass
        // before it returns.
        Report(name, 4, 0, [&, axis](CImgF& image, SimdPath simd) {
            inChunks(image, axis,
                     [&](int first, int count) { RecursiveGaussianLines(image, axis, 1.1f, first, count, simd); });
        });
        std::snprintf(name, sizeof name, "BoxBlurLines %c width 2 in chunks, 4 ch", axis);
        Report(name, 4, 0, [&, axis](CImgF& image, SimdPath simd) {
            inChunks(image, axis, [&](int first, int count) { BoxBlurLines(image, axis, 2.0f, first, count, simd); });
        });
    }
    // One whole call is timed, so the printed rate covers the six passes together; abort stays
    // false throughout.
    for (float sigma : {1.0f, 30.0f})
        Report(sigma == 1.0f ? "BoxGaussian sigma 1 (six passes)" : "BoxGaussian sigma 30 (six passes)", 4, 0,
               [&abort, sigma](CImgF& image, SimdPath simd) { BoxGaussian(image, abort, sigma, simd); });
    return 0;
}
