// calmora_bench: speed and memory of the processor smoothing on a synthetic photograph-like image
// (edges, texture and noise), one iteration, `gpu` off.
//
//   calmora_bench [--width W] [--height H] [--reps N] [--threads T] [--quick] [--integration] [--many-only] [--log]
//
// For the default parameters and for linear, Runge-Kutta and fast_approx off it prints megapixels
// per second with 1 thread and with all threads, their ratio, and streamline steps per second per
// thread; then the peak working memory against the image size. Times are medians of the runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "calmora/SmoothingKernel.h"
#include "calmora/Tensors.h"
#include "common/CImg.h"
#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "common/SimdPath.h"

namespace {

struct Options {
    int width = 3000;
    int height = 2000;
    int reps = 3;
    int threads = 0;          // all processors
    float noise = 20.0f;      // amplitude of the noise (its standard deviation is half of it)
    bool quick = false;       // default parameters only
    bool integration = false; // time the streamline integration alone
    bool manyOnly = false;    // skip the one-thread runs (for profiling)
    bool log = false;         // echo the runs' diagnostic lines to standard error
};

// Deterministic: a few hard-edged shapes, a smooth gradient, fine texture and Gaussian-ish noise.
void MakeImage(CImg& image, int width, int height, float noiseAmplitude)
{
    image.Allocate(width, height, 1, 4);
    uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
            float base = 60.0f + 100.0f * fx;
            const float dx = fx - 0.35f, dy = fy - 0.5f;
            if (dx * dx + dy * dy < 0.04f)
                base = 200.0f; // a disc
            if (fx > 0.6f && fx < 0.85f && fy > 0.2f && fy < 0.7f)
                base = 30.0f; // a rectangle
            const float texture = 12.0f * std::sin(x * 0.35f) * std::sin(y * 0.27f);
            for (int c = 0; c < 4; ++c) {
                const float noise = noiseAmplitude * (random() + random() + random() - 1.5f);
                const float v = c == 3 ? 255.0f : base + (c == 1 ? 10.0f : 0.0f) + texture + noise;
                row[4 * x + c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
}

// Sums the timing lines of a run: "Timing: prep" (thread 0, once per block), and "Timing:
// do_blur_anisotropic" and "Timing: main" (every thread, once per block).
class MainTime {
public:
    struct Phases {
        double prep = 0, tensors = 0, main = 0; // tensors and main summed over the threads
    };
    explicit MainTime(bool echo)
    {
        SetDiagnosticSink([this, echo](std::string_view line) {
            const std::string text(line);
            if (echo) // with the milliseconds since the sink was set
                std::fprintf(stderr, "%8.2f ms  %s", (SecondsNow() - m_dStart) * 1e3, text.c_str());
            double seconds;
            std::lock_guard lock(m_Mutex);
            if (std::sscanf(text.c_str(), "Timing: main %lf", &seconds) == 1)
                m_Phases.main += seconds;
            else if (std::sscanf(text.c_str(), "Timing: do_blur_anisotropic %lf", &seconds) == 1)
                m_Phases.tensors += seconds;
            else if (std::sscanf(text.c_str(), "Timing: prep %lf", &seconds) == 1)
                m_Phases.prep += seconds;
        });
    }
    ~MainTime() { SetDiagnosticSink({}); }
    void Restart() { m_dStart = SecondsNow(); }
    Phases Take()
    {
        std::lock_guard lock(m_Mutex);
        const Phases p = m_Phases;
        m_Phases = {};
        return p;
    }

private:
    std::mutex m_Mutex;
    Phases m_Phases;
    double m_dStart = SecondsNow();
};

struct Figures {
    double seconds = 0;
    double mainSeconds = 0; // summed over the threads
    MainTime::Phases phases;
    uint64_t steps = 0;
    size_t peakBytes = 0;
    int threads = 1;
};

// Stands for the skipped one-thread runs of --many-only.
Figures Placeholder()
{
    Figures f;
    f.seconds = f.mainSeconds = f.phases.main = 1;
    return f;
}

Figures RunOnce(calmora::Algorithm& algorithm, RunEndLatch& done, MainTime& mainTime, const CImg& original, CImg& work,
                int threads)
{
    mainTime.Take();
    mainTime.Restart();
    std::memcpy(work.m_pData, original.m_pData, original.ByteCount());
    algorithm.m_Settings.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    algorithm.Run();
    done.Wait();
    while (algorithm.IsRunning())
        std::this_thread::yield();
    const auto end = std::chrono::steady_clock::now();
    std::string error;
    if (algorithm.GetError(error)) {
        std::fprintf(stderr, "run failed: %s\n", error.c_str());
        std::exit(1);
    }
    Figures f;
    f.seconds = std::chrono::duration<double>(end - start).count();
    f.phases = mainTime.Take();
    f.mainSeconds = f.phases.main;
    f.steps = algorithm.StreamlineSteps();
    f.peakBytes = algorithm.PeakWorkingBytes();
    f.threads = algorithm.GetRunner().ThreadCount();
    return f;
}

Figures Median(std::vector<Figures> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

struct Pair {
    Figures single, all;
};

// One vector width's smoothing and the figures of its runs.
struct PathRuns {
    PathRuns(const calmora::SmoothingParameters& params, const CImg& original, SimdPath path) : simd(path)
    {
        algorithm.m_Params = params;
        algorithm.m_Simd = simd;
        algorithm.m_Settings.gpu = 0;
        auto owned = std::make_unique<RunEndLatch>();
        pDone = owned.get();
        algorithm.SetCallbacks(std::move(owned));
        work.AllocateLike(original);
        algorithm.SetImage(work);
    }
    SimdPath simd;
    calmora::Algorithm algorithm;
    RunEndLatch* pDone = nullptr;
    CImg work;
    std::vector<Figures> single, all;
};

// Prints the medians of one width's runs and its result's fingerprint.
Pair Report(const char* name, const Options& o, const calmora::SmoothingParameters& params, const PathRuns& p,
            size_t& peakBytes)
{
    const CImg& work = p.work;
    const Figures s = Median(p.single), a = Median(p.all);
    const double megapixels = static_cast<double>(o.width) * o.height / 1e6;
    const double speedup = s.seconds / a.seconds;
    std::printf(
        "%-22s 1 thread: %7.3f MP/s (%.2f s)   %2d threads: %7.3f MP/s (%.2f s)   speed-up %.2f (%.2f x threads)\n",
        name, megapixels / s.seconds, s.seconds, a.threads, megapixels / a.seconds, a.seconds, speedup,
        speedup / a.threads);
    std::printf("%-22s streamline steps: %.3g per run (%.1f per pixel and angle); per second per thread, whole run: "
                "%.1f million (1 thread), %.1f million (%d threads); angle loop only: %.1f million (1 thread)\n",
                "", static_cast<double>(s.steps),
                s.steps / (megapixels * 1e6 * static_cast<double>(calmora::AngleSequence(params.da).size())),
                s.steps / s.seconds / 1e6, a.steps / a.seconds / a.threads / 1e6, a.threads,
                s.steps / s.mainSeconds / 1e6);
    for (const Figures* f : {&s, &a}) {
        // Wall-clock shares: the per-thread stages averaged over the threads.
        const double tensors = f->phases.tensors / f->threads, main = f->phases.main / f->threads;
        std::printf("%-22s %2d thread(s): preparation %4.1f %%, diffusion tensors %4.1f %%, angle loop %4.1f %% "
                    "(%.1f million steps per second per thread), rest %4.1f %%\n",
                    "", f->threads, 100 * f->phases.prep / f->seconds, 100 * tensors / f->seconds,
                    100 * main / f->seconds, f->steps / f->phases.main / 1e6,
                    100 * (f->seconds - f->phases.prep - tensors - main) / f->seconds);
    }
    std::fflush(stdout);
    // A fingerprint of the result, so that a change meant only for speed shows whether it kept
    // every bit.
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < work.m_iHeight; ++y)
        for (int x = 0; x < work.m_iWidth * work.m_iChannels; ++x)
            hash = (hash ^ work.Row(y)[x]) * 1099511628211ull;
    std::printf("%-22s result fingerprint %016llx\n", "", static_cast<unsigned long long>(hash));
    peakBytes = std::max({peakBytes, s.peakBytes, a.peakBytes});
    return {s, a};
}

// Every vector width the processor runs, the baseline first, and each one's speed against it. The
// widths take turns run by run, so that a change in the shared machine's load falls on all of them.
void Measure(const char* name, const Options& o, const calmora::SmoothingParameters& params, const CImg& original,
             size_t& peakBytes)
{
    std::vector<std::unique_ptr<PathRuns>> paths;
    for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512})
        if (SimdPathRuns(simd))
            paths.push_back(std::make_unique<PathRuns>(params, original, simd));
    MainTime mainTime(o.log);
    for (int r = 0; r < o.reps; ++r) {
        for (const auto& p : paths) {
            p->single.push_back(o.manyOnly ? Placeholder()
                                           : RunOnce(p->algorithm, *p->pDone, mainTime, original, p->work, 1));
            p->all.push_back(RunOnce(p->algorithm, *p->pDone, mainTime, original, p->work, o.threads));
        }
    }
    Pair baseline;
    for (const auto& path : paths) {
        const SimdPath simd = path->simd;
        const std::string label = std::string(name) + " " + SimdPathName(simd);
        const Pair p = Report(label.c_str(), o, params, *path, peakBytes);
        if (simd == SimdPath::Baseline) {
            baseline = p;
            continue;
        }
        std::printf("%-22s against the baseline: whole run %.2f x (1 thread), %.2f x (%d threads); angle loop %.2f x "
                    "(1 thread), %.2f x (%d threads)\n",
                    label.c_str(), baseline.single.seconds / p.single.seconds, baseline.all.seconds / p.all.seconds,
                    p.all.threads, baseline.single.phases.main / p.single.phases.main,
                    baseline.all.phases.main / p.all.phases.main, p.all.threads);
    }
}

// The streamline integration alone, on one thread: the first block's fields prepared once, then
// every angle integrated several times; the fastest repetition counts (the machine is shared).
void MeasureIntegration(const char* name, const calmora::SmoothingParameters& params, const CImg& original, int reps)
{
    using namespace calmora;
    CImgF I, G, T, B, padded, W, S;
    I.Resize(original.m_iWidth, original.m_iHeight, 4);
    I.CopyFrom(original, 0, 0, 0, 0, original.m_iWidth, original.m_iHeight);
    SoloTeam team;
    TensorSettings ts;
    ts.alpha = params.alpha;
    ts.sigma = params.sigma;
    ts.geometry = params.gfact;
    PrepareTensors(team, I, G, TensorScratch{&B, &padded}, ts);
    T.Resize(I.m_iWidth, I.m_iHeight, 4);
    team.ResetRows(I.m_iHeight);
    DiffusionTensors(team, G, T, params.sharpness, params.anisotropy);
    const PreparedSmoothing plan = PrepareSmoothing(params);
    W.Resize(I.m_iWidth, I.m_iHeight, 4);
    S.Resize(I.m_iWidth, I.m_iHeight, 4);
    S.Fill(0.0f);
    const std::vector<float> angles = AngleSequence(params.da);
    std::vector<CImgF> fields(angles.size());
    for (size_t a = 0; a < angles.size(); ++a) {
        fields[a].Resize(I.m_iWidth, I.m_iHeight, 4);
        team.ResetRows(I.m_iHeight);
        ComputeW(team, T, fields[a], angles[a], plan.curve.dl);
    }
    struct Variant {
        StreamlinePath path;
        SimdPath simd;
        const char* label;
    } const variants[] = {{StreamlinePath::Vector, SimdPath::Baseline, "vector baseline"},
                          {StreamlinePath::Vector, SimdPath::Avx2, "vector avx2"},
                          {StreamlinePath::Vector, SimdPath::Avx512, "vector avx512"},
                          {StreamlinePath::Reference, SimdPath::Baseline, "reference"}};
    // The structure tensors of the pre-blurred image alone, on each vector width.
    double tensorBaseline = 0;
    for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512}) {
        if (!SimdPathRuns(simd))
            continue;
        CImgF tensors;
        tensors.Resize(B.m_iWidth, B.m_iHeight, 4);
        double best = 1e30;
        for (int r = 0; r < reps; ++r) {
            const auto start = std::chrono::steady_clock::now();
            StructureTensorRows(B, tensors, 0, B.m_iHeight, simd);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double rate = static_cast<double>(B.m_iWidth) * B.m_iHeight / best / 1e6;
        if (tensorBaseline == 0)
            tensorBaseline = rate;
        std::printf("%-22s structure tensors alone, %-8s path: %.1f million pixels per second (%.2f x the baseline)\n",
                    name, SimdPathName(simd), rate, rate / tensorBaseline);
    }
    // The step fields alone, every angle, on each vector width.
    double fieldBaseline = 0;
    for (SimdPath simd : {SimdPath::Baseline, SimdPath::Avx2, SimdPath::Avx512}) {
        if (!SimdPathRuns(simd))
            continue;
        double best = 1e30;
        for (int r = 0; r < reps; ++r) {
            const auto start = std::chrono::steady_clock::now();
            for (size_t a = 0; a < angles.size(); ++a) {
                team.ResetRows(I.m_iHeight);
                ComputeW(team, T, fields[a], angles[a], plan.curve.dl, simd);
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double rate = static_cast<double>(I.m_iWidth) * I.m_iHeight * angles.size() / best / 1e6;
        if (fieldBaseline == 0)
            fieldBaseline = rate;
        std::printf("%-22s step field alone, %-8s path: %.1f million pixels per second (%.2f x the baseline)\n", name,
                    SimdPathName(simd), rate, rate / fieldBaseline);
    }
    // Curves: the pixels whose curve has a length (every pixel is selected).
    uint64_t curves = 0;
    for (const CImgF& field : fields)
        for (int y = 0; y < field.m_iHeight; ++y)
            for (int x = 0; x < field.m_iWidth; ++x)
                curves += 0.0f < field.At(x, y, 0) * plan.curve.s * plan.curve.gauss_prec ? 1 : 0;
    // The fastest of the repetitions over every angle, with the curves `lengthen` times as long.
    auto time = [&](const Variant& v, float lengthen, uint64_t& steps) {
        CurveSettings curve = plan.curve;
        curve.gauss_prec *= lengthen;
        double best = 1e30;
        for (int r = 0; r < reps; ++r) {
            steps = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const CImgF& field : fields) {
                team.ResetRows(I.m_iHeight);
                do_blur_anisotropic_with_vectors_angle(team, I, field, nullptr, S, curve, v.path, &steps, nullptr,
                                                       v.simd);
            }
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    double baseline = 0;
    for (const Variant& v : variants) {
        if (!SimdPathRuns(v.simd))
            continue;
        uint64_t steps = 0, longSteps = 0;
        const double best = time(v, 1.0f, steps);
        const double rate = steps / best / 1e6;
        if (baseline == 0)
            baseline = rate;
        std::printf("%-22s integration alone, %-15s path: %.1f million steps per second (%.2f x the baseline; "
                    "%.3g steps, %.3f s)\n",
                    name, v.label, rate, rate / baseline, static_cast<double>(steps), best);
        // The cost of a curve's start and end: the same curves four times as long add only steps,
        // so time = perStep × steps + perCurve × curves solves for both. (Not for the reference,
        // whose long run would take minutes.)
        if (v.path != StreamlinePath::Vector || curves == 0)
            continue;
        const double longBest = time(v, 4.0f, longSteps);
        if (longSteps > steps) {
            const double perStep = (longBest - best) / static_cast<double>(longSteps - steps);
            const double perCurve = (best - perStep * static_cast<double>(steps)) / static_cast<double>(curves);
            std::printf("%-22s %-15s curve starts and ends: %.1f %% of the time (%.2f ns a curve, %.2f ns a step; "
                        "%.2f steps a curve)\n",
                        "", v.label, 100.0 * perCurve * static_cast<double>(curves) / best, perCurve * 1e9,
                        perStep * 1e9, static_cast<double>(steps) / static_cast<double>(curves));
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return std::atoi(argv[++i]);
        };
        if (arg == "--width")
            o.width = value();
        else if (arg == "--height")
            o.height = value();
        else if (arg == "--reps")
            o.reps = std::max(1, value());
        else if (arg == "--threads")
            o.threads = value();
        else if (arg == "--quick")
            o.quick = true;
        else if (arg == "--noise")
            o.noise = static_cast<float>(value());
        else if (arg == "--log")
            o.log = true;
        else if (arg == "--many-only")
            o.manyOnly = true;
        else if (arg == "--integration")
            o.integration = true;
        else {
            std::fprintf(stderr, "usage: calmora_bench [--width W] [--height H] [--reps N] [--threads T] [--quick] "
                                 "[--integration] [--many-only] [--log]\n");
            return 2;
        }
    }
    if (o.width < 1 || o.height < 1) {
        std::fprintf(stderr, "calmora_bench: the image size must be positive\n");
        return 2;
    }

    CImg original;
    MakeImage(original, o.width, o.height, o.noise);
    std::printf("Synthetic %dx%d four-channel 8-bit image, one iteration, gpu off, median of %d runs\n", o.width,
                o.height, o.reps);

    calmora::SmoothingParameters defaults{};
    calmora::SetDefaults(defaults);
    if (o.integration) {
        MeasureIntegration("defaults (nearest)", defaults, original, o.reps);
        if (!o.quick) {
            calmora::SmoothingParameters p = defaults;
            p.interpolation = 1;
            MeasureIntegration("linear", p, original, o.reps);
            p.interpolation = 2;
            MeasureIntegration("Runge-Kutta", p, original, o.reps);
            p = defaults;
            p.fast_approx = 0;
            MeasureIntegration("fast_approx off", p, original, o.reps);
        }
        return 0;
    }
    size_t peakBytes = 0;
    Measure("defaults (nearest)", o, defaults, original, peakBytes);
    if (!o.quick) {
        calmora::SmoothingParameters p = defaults;
        p.interpolation = 1;
        Measure("linear", o, p, original, peakBytes);
        p.interpolation = 2;
        Measure("Runge-Kutta", o, p, original, peakBytes);
        p = defaults;
        p.fast_approx = 0;
        Measure("fast_approx off", o, p, original, peakBytes);
    }
    const double imageBytes = static_cast<double>(original.ByteCount());
    std::printf("peak working memory: %.1f MB for a %.1f MB image (%.2f x the image)\n", peakBytes / 1e6,
                imageBytes / 1e6, peakBytes / imageBytes);
    return 0;
}
