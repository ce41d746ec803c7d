#include "calmora/SettingsRefinement.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "calmora/SuggestedSettings.h"
#include "calmora/SureRisk.h"
#include "common/Exception.h"
#include "common/ProcessorCount.h"

namespace calmora {

namespace {

constexpr int kMinSide = 16;
// How often a trial run is polled while its end has not been signalled.
constexpr int kPollMilliseconds = 50;
// After a signal, the polls that find the run still going: the first few right away (in this
// process the run's threads are leaving), then one a millisecond at most. A worker's signal can
// also come from a reply read while it was awaited, and each poll is an exchange: polling on
// without a pause (and taking the last run's stale signal for this one's) made 4706 exchanges of
// state for the 256 runs on the bundled sample, where 257 do.
constexpr int kQuickPollsAfterSignal = 2;
constexpr int kPollMillisecondsAfterSignal = 1;
// Crops are smoothed on the 8-bit scale times this.
constexpr float kScale = 256.0f;

// One crop as the 16-bit images of its samples and of its samples plus the probe.
struct Crop {
    CImg noisy;
    CImg probed;
};

struct Samples {
    std::vector<float> noisy, probe;
    std::vector<uint8_t> counted;
    std::vector<float> weights; // each sample's variance over σ², where it differs between samples
};

// Ends of a run, waited for by the thread that started it.
class RunEnd : public FilterRunCallbacks {
public:
    void Finished() override
    {
        std::lock_guard lock(m_Mutex);
        m_bEnded = true;
        m_Cv.notify_all();
    }
    // Forgets a signal not yet waited for.
    void Clear()
    {
        std::lock_guard lock(m_Mutex);
        m_bEnded = false;
    }
    // True when the end came within the time.
    bool Wait(int milliseconds)
    {
        std::unique_lock lock(m_Mutex);
        const bool ended = m_Cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bEnded; });
        m_bEnded = false;
        return ended;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bEnded = false;
};

class CropSmoother;

// The refinement's smoothers, ended all at once when it is done: ending a worker waits for its
// process to exit, and one after another those waits would add up.
class CropSmoothers {
public:
    CropSmoothers() = default;
    CropSmoothers(const CropSmoothers&) = delete;
    CropSmoothers& operator=(const CropSmoothers&) = delete;
    ~CropSmoothers();
    std::vector<std::unique_ptr<CropSmoother>> list;
};

class CropSmoother {
public:
    explicit CropSmoother(std::unique_ptr<SmoothingRun> run) : m_pRun(std::move(run))
    {
        auto end = std::make_unique<RunEnd>();
        m_pEnd = end.get();
        m_pRun->SetCallbacks(std::move(end));
        SetDefaults(m_Settings);
        m_Settings.gpu = 0;
        m_Settings.threads = 1;
    }

    // The smoothed crop's samples on the 8-bit scale, appended to out.
    void Smooth(const CImg& source, const SmoothingParameters& p, std::vector<float>& out)
    {
        CImg image;
        image.AllocateLike(source);
        image.CopyFrom(source, 0, 0, 0, 0, source.m_iWidth, source.m_iHeight);
        // A signal left by the last run's exchanges is not this run's end.
        m_pEnd->Clear();
        m_pRun->Start(image, CImg(), p, m_Settings);
        // The first poll waits for the end's signal: through a worker each poll is an exchange, and
        // one right after the start would find the run still going. A run that fails to start, or
        // whose worker goes, never signals its end: the polls find it.
        float progress = 0;
        bool signalled = m_pEnd->Wait(kPollMilliseconds);
        int pollsAfterSignal = 0;
        while (!m_pRun->Poll(progress)) {
            if (!signalled)
                signalled = m_pEnd->Wait(kPollMilliseconds);
            else if (++pollsAfterSignal <= kQuickPollsAfterSignal)
                std::this_thread::yield();
            else
                m_pEnd->Wait(kPollMillisecondsAfterSignal);
        }
        std::string error;
        if (m_pRun->TakeError(error))
            throw Exception("Settings refinement: " + error);
        for (int y = 0; y < image.m_iHeight; ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(image.Row(y));
            for (int i = 0; i < image.m_iWidth * image.m_iChannels; ++i)
                out.push_back(static_cast<float>(row[i]) / kScale);
        }
    }

private:
    std::unique_ptr<SmoothingRun> m_pRun;
    RunEnd* m_pEnd = nullptr;
    PluginSettings m_Settings{};
};

CropSmoothers::~CropSmoothers()
{
    if (list.size() < 2)
        return;
    std::vector<std::jthread> ends;
    for (std::unique_ptr<CropSmoother>& smoother : list)
        ends.emplace_back([ended = std::move(smoother)]() mutable { ended.reset(); });
}

// Top-left corners of `count` crops of side `size` spread over the image in a near-square grid.
std::vector<std::pair<int, int>> CropCorners(int width, int height, int size, int count)
{
    // For 6 crops of side 256 in a 3000 × 2000 image the aspect is 1.5, giving √9 = 3 columns and
    // 2 rows. The first crop is centred on (500, 500), so its corner is (372, 372).
    const double aspect = static_cast<double>(width) / height;
    const int columns = std::clamp(static_cast<int>(std::lround(std::sqrt(count * aspect))), 1, count);
    const int rows = (count + columns - 1) / columns;
    std::vector<std::pair<int, int>> corners;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns && static_cast<int>(corners.size()) < count; ++c) {
            const int cx = static_cast<int>((c + 0.5) * width / columns) - size / 2;
            const int cy = static_cast<int>((r + 0.5) * height / rows) - size / 2;
            // Keeps the crop inside the image, which requires size to be no larger than either
            // side. In small images crops may overlap or coincide.
            corners.emplace_back(std::clamp(cx, 0, width - size), std::clamp(cy, 0, height - size));
        }
    return corners;
}

// The run's work, in proportion: streamline steps per pixel and angle over the iterations, plus
// about one step's worth of preparation per iteration.
double CostOf(const SmoothingParameters& p)
{
    // At dl 0.8, amplitude 60 in one iteration costs about 14.7, while amplitude 30 in two costs
    // about 21.4, so equal strength is cheaper in fewer iterations.
    return p.iterations * (1.0 + std::sqrt(2.0 * std::max(0.0f, p.amplitude)) / std::max(0.1f, p.dl));
}

} // namespace

Refinement RefineSettings(const CImg& image, const NoiseEstimate& estimate, const SmoothingParameters& start,
                          const RefinementOptions& givenOptions, int channels, int maxValue,
                          const SmoothingRunFactory& makeRun)
{
    // The risk takes the noise as independent from sample to sample, and JPEG's is not: on JPEG
    // files it chose weaker smoothing than the rule's from the noise before compression, and the
    // rule's strength did better. There only the iterations and the spatial step are searched, at
    // the rule's strength (the geometry regularity and the structure blur, tried as well, did worse).
    RefinementOptions options = givenOptions;
    const bool keepStrength = estimate.jpeg;
    if (keepStrength) {
        options.factors = {1.0f};
        options.narrowings = 0;
        options.geometry = false;
        options.structureBlurFactors.clear();
    }
    // Noise alike everywhere takes the combined σ; noise that depends on the brightness or lost its
    // finest scale the level function's, with a variance per sample (`weighted`).
    const SuggestionLevel level = LevelForSuggestion(estimate);
    const bool weighted = !level.uniform;
    float sigma = level.sigma;
    if (level.detail > options.detailPivot && options.detailPivot > 0 && options.detailExponent > 0)
        sigma *= static_cast<float>(std::pow(options.detailPivot / level.detail, options.detailExponent));
    if (options.scaleDetail > 0 && level.detail > options.scaleDetail && estimate.scaleSigma > 0 &&
        estimate.scaleRatio >= options.scaleRatio && !estimate.jpeg)
        sigma = std::min(level.sigma, estimate.scaleSigma);
    // Each sample's variance over σ² (weighted only): the level function at the sample's value.
    // A channel without a measured bin takes the level function's σ over the image.
    auto weightOf = [&](int c, float value) {
        const float at = LevelAt(estimate, c, value);
        const float s = at > 0 ? at / level.sigma : 1.0f;
        return s * s;
    };
    Refinement result;
    result.params = start;
    if (channels < 0)
        channels = image.m_iChannels;
    if (channels < 1 || channels > image.m_iChannels || (image.m_iBytesPerSample != 1 && image.m_iBytesPerSample != 2))
        throw Exception("Settings refinement: unusable channel count or sample size");
    if (maxValue < 0)
        maxValue = image.m_iBytesPerSample == 1 ? 255 : 65535;
    if (!(sigma > 0) || !std::isfinite(sigma) || !(start.amplitude > 0) || image.m_iWidth < kMinSide ||
        image.m_iHeight < kMinSide || maxValue < 1 || options.crops < 1 || options.cropSize < kMinSide)
        return result;

    const int size = std::min({options.cropSize, image.m_iWidth, image.m_iHeight});
    // The probe step in whole 16-bit units, so that y + ε b is exact.
    const float step = std::max(1.0f, std::round(options.epsilon * sigma * kScale));
    const float epsilon = step / kScale;
    const double toEight = 255.0 / maxValue;

    std::vector<Crop> crops;
    Samples samples;
    for (const auto& [x0, y0] : CropCorners(image.m_iWidth, image.m_iHeight, size, options.crops)) {
        Crop crop;
        crop.noisy.Allocate(size, size, 2, channels);
        crop.probed.Allocate(size, size, 2, channels);
        const std::vector<float> probe = RademacherProbe(static_cast<size_t>(size) * size * channels,
                                                         options.seed + static_cast<uint32_t>(crops.size()));
        size_t k = 0;
        for (int y = 0; y < size; ++y) {
            const uint8_t* source = image.Row(y0 + y);
            auto* noisy = reinterpret_cast<uint16_t*>(crop.noisy.Row(y));
            auto* probed = reinterpret_cast<uint16_t*>(crop.probed.Row(y));
            for (int x = 0; x < size; ++x)
                for (int c = 0; c < channels; ++c, ++k) {
                    const size_t at = static_cast<size_t>(x0 + x) * image.m_iChannels + c;
                    const int v = image.m_iBytesPerSample == 1 ? source[at]
                                                               : reinterpret_cast<const uint16_t*>(source)[at];
                    // Samples above full scale (a 16-bit image on the host's 0 … 32768) are clipped.
                    const float scaled = std::min(65535.0f, std::round(static_cast<float>(v * toEight * kScale)));
                    const float moved = scaled + step * probe[k];
                    noisy[x * channels + c] = static_cast<uint16_t>(scaled);
                    probed[x * channels + c] = static_cast<uint16_t>(std::clamp(moved, 0.0f, 65535.0f));
                    samples.noisy.push_back(scaled / kScale);
                    if (weighted)
                        samples.weights.push_back(weightOf(c, scaled / kScale));
                    samples.probe.push_back(probe[k]);
                    // Clipped samples are not Gaussian around the clean value.
                    samples.counted.push_back(v > 0 && v < maxValue && moved >= 0 && moved <= 65535 ? 1 : 0);
                }
        }
        crops.push_back(std::move(crop));
    }
    if (std::find(samples.counted.begin(), samples.counted.end(), 1) == samples.counted.end())
        return result;

    // Every smoothing of a batch of candidates (each candidate's crops, both images of each) is one
    // job on one thread: small crops gain nothing from splitting their rows. The jobs go to the
    // workers as they become free, the costliest first; each output has its own place, so the sums
    // do not depend on the number of workers or on who ran what.
    const int maxWorkers = std::max(1, options.threads > 0 ? options.threads : ProcessorCount());
    CropSmoothers ownSmoothers;
    std::vector<std::unique_ptr<CropSmoother>>& smoothers = ownSmoothers.list;
    auto smoothAll = [&](const std::vector<SmoothingParameters>& batch) {
        const size_t perCandidate = 2 * crops.size(), jobs = batch.size() * perCandidate;
        std::vector<std::vector<float>> outputs(jobs);
        std::vector<size_t> order(jobs);
        for (size_t j = 0; j < jobs; ++j)
            order[j] = j;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return CostOf(batch[a / perCandidate]) > CostOf(batch[b / perCandidate]);
        });
        const int workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(maxWorkers), jobs));
        while (static_cast<int>(smoothers.size()) < workers)
            smoothers.push_back(std::make_unique<CropSmoother>(makeRun()));
        std::atomic<size_t> next{0};
        std::vector<std::exception_ptr> failures(static_cast<size_t>(workers));
        auto work = [&](int w) {
            try {
                for (size_t k = next++; k < jobs; k = next++) {
                    const size_t j = order[k];
                    const Crop& crop = crops[(j % perCandidate) / 2];
                    smoothers[static_cast<size_t>(w)]->Smooth(j % 2 == 0 ? crop.noisy : crop.probed,
                                                              batch[j / perCandidate], outputs[j]);
                }
            } catch (...) {
                failures[static_cast<size_t>(w)] = std::current_exception();
                next = jobs; // the others stop after their current job
            }
        };
        {
            std::vector<std::jthread> threads;
            for (int w = 1; w < workers; ++w)
                threads.emplace_back(work, w);
            work(0);
        }
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        return outputs;
    };
    std::vector<RiskEstimate> measured;
    const double startStrength = static_cast<double>(start.amplitude) * start.iterations;
    auto strengthOf = [](const SmoothingParameters& p) { return static_cast<double>(p.amplitude) * p.iterations; };
    auto same = [](const SmoothingParameters& a, const SmoothingParameters& b) {
        return a.amplitude == b.amplitude && a.iterations == b.iterations && a.sigma == b.sigma && a.dl == b.dl &&
               a.alpha == b.alpha;
    };
    // A stage's candidates wait here until the stage chooses, then are smoothed together.
    std::vector<SmoothingParameters> pending;
    auto measure = [&](const SmoothingParameters& p) {
        for (const RefinementCandidate& done : result.tried)
            if (same(done.params, p))
                return;
        for (const SmoothingParameters& waiting : pending)
            if (same(waiting, p))
                return;
        pending.push_back(p);
    };
    auto measurePending = [&]() {
        if (pending.empty())
            return;
        std::vector<SmoothingParameters> batch;
        for (const SmoothingParameters& p : pending) {
            SmoothingParameters scaled = p;
            scaled.value_scale = start.value_scale / kScale;
            batch.push_back(scaled);
        }
        const std::vector<std::vector<float>> outputs = smoothAll(batch);
        const size_t perCandidate = 2 * crops.size();
        for (size_t n = 0; n < pending.size(); ++n) {
            const SmoothingParameters& p = pending[n];
            std::vector<float> filtered, probed;
            for (size_t i = 0; i < crops.size(); ++i) {
                const std::vector<float>& f = outputs[n * perCandidate + 2 * i];
                const std::vector<float>& g = outputs[n * perCandidate + 2 * i + 1];
                filtered.insert(filtered.end(), f.begin(), f.end());
                probed.insert(probed.end(), g.begin(), g.end());
            }
            const RiskEstimate e = weighted ? EstimateWeightedRisk(samples.noisy, filtered, probed, samples.probe,
                                                                   samples.counted, samples.weights, epsilon, sigma)
                                            : EstimateRisk(samples.noisy, filtered, probed, samples.probe,
                                                           samples.counted, epsilon, sigma);
            measured.push_back(e);
            result.tried.push_back(
                {p, static_cast<float>(strengthOf(p) / startStrength), e.residual, e.divergence, e.risk});
        }
        pending.clear();
    };
    // The risk cannot be negative: the residuals bound σ from above.
    auto choose = [&]() {
        measurePending();
        double bound = sigma;
        for (const RiskEstimate& e : measured)
            bound = std::min(bound, NoiseBound(e));
        result.sigma = static_cast<float>(bound);
        size_t best = 0;
        for (size_t i = 0; i < measured.size(); ++i) {
            result.tried[i].risk = RiskAt(measured[i], bound);
            if (result.tried[i].risk < result.tried[best].risk)
                best = i;
        }
        const double acceptable = result.tried[best].risk + options.riskTolerance * std::abs(result.tried[best].risk);
        size_t cheapest = best;
        for (size_t i = 0; i < measured.size(); ++i)
            if (result.tried[i].risk <= acceptable &&
                CostOf(result.tried[i].params) < CostOf(result.tried[cheapest].params))
                cheapest = i;
        return result.tried[cheapest].params;
    };
    auto stronger = [](SmoothingParameters p, double factor) {
        p.amplitude = static_cast<float>(p.amplitude * factor);
        return p;
    };

    measure(start);
    for (float f : options.factors)
        measure(stronger(start, f));
    SmoothingParameters best = choose();
    // The grid's step in log, halved each narrowing.
    double spacing = 2.0;
    if (options.factors.size() > 1) {
        std::vector<float> sorted = options.factors;
        std::sort(sorted.begin(), sorted.end());
        spacing = std::exp(std::log(sorted.back() / sorted.front()) / static_cast<double>(sorted.size() - 1));
    }
    spacing = std::sqrt(spacing);
    if (options.narrowings > 0) {
        measure(stronger(best, 1 / spacing));
        measure(stronger(best, spacing));
        best = choose();
    }
    // The strength moves with the other settings: each of their candidates is tried at a few
    // strengths around the best.
    const double aroundBest[] = {1 / spacing, 1.0, spacing}, atBest[] = {1.0};
    const std::span<const double> around(keepStrength ? atBest : aroundBest, keepStrength ? 1 : 3);
    if (options.iterations) {
        const SmoothingParameters from = best;
        for (int32_t n = 1; n <= 3; ++n) {
            if (n == from.iterations)
                continue;
            SmoothingParameters p = from;
            p.iterations = n;
            p.amplitude = static_cast<float>(strengthOf(from) / n);
            for (double g : around)
                measure(stronger(p, g));
        }
        best = choose();
    }
    if (options.geometry) {
        const SmoothingParameters from = best;
        for (float g : {0.5f, 2.0f}) {
            SmoothingParameters p = from;
            p.sigma = from.sigma * g;
            for (double f : around)
                measure(stronger(p, f));
        }
        best = choose();
    }
    if (!options.structureBlurFactors.empty()) {
        // A finer structure blur leaves more of the noise in the structure, which then looks like
        // edges and is smoothed less: each such candidate is tried from the same strength up to
        // 2^1.5 times more (a coarser one from the same down to 2^1.5 times less).
        const SmoothingParameters from = best;
        for (float g : options.structureBlurFactors) {
            SmoothingParameters p = from;
            p.alpha = from.alpha * g;
            for (int k = 0; k <= 3; ++k)
                measure(stronger(p, std::pow(2.0, (g < 1 ? 0.5 : -0.5) * k)));
        }
        best = choose();
    }
    if (options.spatialStep) {
        // A coarser step also costs less: the study's photograph lost nothing at 0.8.
        const SmoothingParameters from = best;
        for (float dl : {0.4f, 0.8f, 1.2f}) {
            if (std::abs(dl - from.dl) < 0.05f)
                continue;
            SmoothingParameters p = from;
            p.dl = dl;
            for (double f : around)
                measure(stronger(p, f));
        }
        best = choose();
    }
    for (int n = 1; n < options.narrowings; ++n) {
        spacing = std::sqrt(spacing);
        measure(stronger(best, 1 / spacing));
        measure(stronger(best, spacing));
        best = choose();
    }
    if (weighted) {
        // Camera noise and JPEG files, where the risk is least sure: the defaults are one more
        // candidate, so that what is suggested is never worse than them by the risk itself.
        SmoothingParameters defaults{};
        SetDefaults(defaults);
        measure(defaults);
        best = choose();
    }
    result.refined = true;
    result.params = best;
    result.params.value_scale = start.value_scale;
    result.factor = static_cast<float>(strengthOf(best) / startStrength);
    return result;
}

} // namespace calmora
