// refinement_bench: the settings refinement on a 0.3- and a 12-megapixel noisy picture, its trial
// runs in this process and through the worker, side by side, with the refined settings' fingerprint
// (equal on both roads); and the worker's fixed cost per run, on a crop too small to take time.
// The two roads take turns (which goes first alternates), and the ratio is the median of each
// pair's, so a machine whose speed drifts during the call moves both roads alike.
//   refinement_bench [repeats] [fixed]   ("fixed": the fixed cost alone)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "algorithm/InProcessRun.h"
#include "bench/BenchUtil.h"
#include "calmora/NoiseEstimate.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SmoothingKernel.h"
#include "calmora/SuggestedSettings.h"
#include "common/ProcessorCount.h"
#include "worker/RemoteRun.h"

namespace {

// Soft shading, a few hard edges and stripes, plus Gaussian noise of σ 20: the case the
// suggestion is for.
std::vector<uint8_t> NoisyPicture(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 60.0f + 120.0f * x / width + 30.0f * c;
                if ((x / 97 + y / 61) % 2 == 0)
                    v += 50.0f;
                if (y % 23 < 3)
                    v -= 40.0f;
                v += noise(random);
                pixels[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<uint8_t>(
                    std::clamp(v + 0.5f, 0.0f, 255.0f));
            }
    return pixels;
}

uint64_t ParamsFingerprint(const calmora::SmoothingParameters& p)
{
    CImg bytes;
    bytes.Wrap(const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&p)), sizeof p, 1, 1, 1, sizeof p);
    return Fingerprint(bytes);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool fixedCostOnly = argc > 2 && std::strcmp(argv[2], "fixed") == 0;
    std::printf("threads: %d processors\n", ProcessorCount());
    struct Size {
        const char* name;
        int width, height;
    };
    for (const Size& size : {Size{"0.3 MP", 640, 480}, Size{"12 MP", 4000, 3000}}) {
        if (fixedCostOnly)
            break;
        std::vector<uint8_t> pixels = NoisyPicture(size.width, size.height);
        CImg image;
        image.Wrap(pixels.data(), size.width, size.height, 1, 3, size.width * 3);
        const calmora::NoiseEstimate estimate = calmora::EstimateNoise(image, 3);
        const calmora::SmoothingParameters rule = calmora::SuggestSettings(estimate);
        calmora::Refinement inProcess;
        calmora::Refinement remote;
        auto refineHere = [&] { inProcess = calmora::RefineSettings(image, estimate, rule, {}, 3); };
        auto refineThere = [&] {
            remote = calmora::RefineSettings(image, estimate, rule, {}, 3, -1,
                                             [] { return std::make_unique<RemoteRun>(CALMORA_HELPER_PATH); });
        };
        std::vector<double> locals, workers, ratios;
        for (int i = 0; i < repeats; ++i) {
            double here = 0, there = 0;
            if (i % 2 == 0) {
                here = MedianSeconds(1, refineHere);
                there = MedianSeconds(1, refineThere);
            } else {
                there = MedianSeconds(1, refineThere);
                here = MedianSeconds(1, refineHere);
            }
            locals.push_back(here);
            workers.push_back(there);
            ratios.push_back(there / here);
        }
        std::printf("%s: in process %.3f s, through the worker %.3f s (%.2f x), %zu settings tried, fingerprint "
                    "%016llx / %016llx\n",
                    size.name, Median(locals), Median(workers), Median(ratios), inProcess.tried.size(),
                    static_cast<unsigned long long>(ParamsFingerprint(inProcess.params)),
                    static_cast<unsigned long long>(ParamsFingerprint(remote.params)));
    }

    // The fixed cost of one run, through each road: a 4 × 4 crop, whose smoothing takes next to
    // nothing; and a trial run's 128 × 128 crop of three 16-bit channels without iterations, which
    // adds the crop's way there and back.
    calmora::SmoothingParameters p{};
    calmora::SetDefaults(p);
    calmora::PluginSettings settings{};
    calmora::SetDefaults(settings);
    settings.gpu = 0;
    settings.threads = 1;
    auto perRun = [&](calmora::SmoothingRun& run, const CImg& crop, const calmora::SmoothingParameters& params) {
        constexpr int kRuns = 200;
        float progress = 0;
        return MedianSeconds(3,
                             [&] {
                                 for (int i = 0; i < kRuns; ++i) {
                                     run.Start(crop, CImg(), params, settings);
                                     while (!run.Poll(progress))
                                         std::this_thread::yield();
                                 }
                             }) /
               kRuns;
    };
    std::vector<uint8_t> tiny(4 * 4 * 3, 128);
    CImg tinyCrop;
    tinyCrop.Wrap(tiny.data(), 4, 4, 1, 3, 12);
    std::vector<uint8_t> trial(128 * 128 * 3 * 2, 100);
    CImg trialCrop;
    trialCrop.Wrap(trial.data(), 128, 128, 2, 3, 128 * 3 * 2);
    calmora::SmoothingParameters none = p;
    none.iterations = 0;
    InProcessRun<calmora::SmoothingKernel> local([](calmora::Algorithm&) { return 0.0f; });
    RemoteRun remote(CALMORA_HELPER_PATH);
    remote.Start(tinyCrop, CImg(), p, settings); // the worker's start is paid once, not per run
    float progress = 0;
    while (!remote.Poll(progress))
        std::this_thread::yield();
    struct FixedCost {
        const char* name;
        const CImg& crop;
        const calmora::SmoothingParameters& params;
    };
    for (const FixedCost& c : {FixedCost{"a 4 x 4 crop", tinyCrop, p},
                               FixedCost{"a 128 x 128 16-bit crop without iterations", trialCrop, none}}) {
        const double localRun = perRun(local, c.crop, c.params), remoteRun = perRun(remote, c.crop, c.params);
        std::printf("one run of %s: in process %.1f us, through the worker %.1f us (fixed cost %.1f us)\n", c.name,
                    localRun * 1e6, remoteRun * 1e6, (remoteRun - localRun) * 1e6);
    }
    return 0;
}
