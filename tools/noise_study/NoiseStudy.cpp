// noise_study: the reproducible study behind the suggested smoothing settings.
//
//   noise_study --training DIR --check FILE [--threads N] [--crop S] [--cache FILE] [--worker PATH]
//               [--skip-timing] [--timing-only] [--estimate-only] [--refine-crops N] [--refine-size S]
//               [--refine-epsilon E] [--refine-pivot D] [--refine-exponent K]
//               [--refine-scale-detail D] [--refine-scale-ratio R] [--refine-blur F,…|none] [--coded-rule]
//               [--camera] [--camera-only] [--camera-image NAME] [--write-cases DIR]
//
// 1. Noise estimate: seeded Gaussian noise (rounded, clipped) at σ 0, 2 … 5, 10 … 40 on each whole
//    image; the estimate against the noise actually added and against a plain wavelet estimate.
// 2. Tuned reference: for every training image and σ 5, 10, 20, 30, 40 (and the check image, only
//    as its own reference), a coordinate descent over the grid below maximises the PSNR on a
//    centre crop (--crop 4096: the whole image).
// 3. The rule, in two passes over the training images (the check image takes no part): per σ, the
//    same descent finds one shared setting maximising the mean share of the tuned gain (the knots;
//    the strength's power law over them by least squares in log-log); then each case's best
//    strength factor at its estimated σ, fitted as log factor = c0 + c1 log detail + c2 log σ. The
//    second pass searches the knots again with the first pass's factor applied.
// 4. Evaluation: the fitted rule from the estimated σ and detail on every case, as a share of the
//    tuned gain, beside the same knots without the factor and with steps no finer than the
//    defaults'; and whether calmora/SuggestedSettings.cpp holds the fitted rule.
// 5. Refinement: the rule's settings refined on each noisy image's own crops by the estimated risk
//    (calmora/SettingsRefinement), against the rule and against the best of the same candidates
//    by the true PSNR (--coded-rule: starting from calmora/SuggestedSettings.cpp's rule, for runs
//    whose own fit differs, such as on whole images).
// 6. Cost: one 12-megapixel photograph-sized run with the defaults, the refined suggestion, the
//    rule and its cheaper-steps variants at σ 20, and the time of the estimate and the refinement.
//
// 7. Camera noise (--camera, --camera-only): noise whose variance grows with the brightness, each
//    case also through JPEG, tuned the same way; the product's suggestion against the defaults.
//
// Every smoothing runs in real worker processes (Calmora-helper.bin through AlgorithmRemote), one
// per study thread, each worker on one thread. Results of runs are kept in the cache file, so a
// second run of the study only evaluates what changed.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CameraNoise.h"
#include "PngImages.h"
#include "calmora/NoiseEstimate.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SmoothingParameters.h"
#include "calmora/SuggestedSettings.h"
#include "common/CImg.h"
#include "worker/AlgorithmRemote.h"

using calmora::SmoothingParameters;
using namespace std::chrono_literals;

namespace {

// Seconds on the steady clock, whose starting point is arbitrary, so just the difference of two
// calls means anything. Changes of the system time do not disturb it.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// ---- images and noise ----------------------------------------------------------------------

CImg CopyOf(const CImg& image)
{
    // Noise and smoothing are written into an image in place, so they work on a copy while the
    // original remains the reference for the PSNR.
    CImg copy;
    copy.AllocateLike(image);
    copy.CopyFrom(image, 0, 0, 0, 0, image.m_iWidth, image.m_iHeight);
    return copy;
}

// Cuts a centred square of at most size pixels a side; a smaller image keeps its full width or
// height. A 600-pixel width cropped to 256 starts at column 172. The pixels are copied out of the
// view, so the crop stays valid after the image it came from is gone, as main needs for its local
// noisy images.
CImg Crop(const CImg& image, int size)
{
    const int w = std::min(size, image.m_iWidth), h = std::min(size, image.m_iHeight);
    CImg view, crop;
    view.View(image, (image.m_iWidth - w) / 2, (image.m_iHeight - h) / 2, w, h);
    crop.Allocate(w, h, 1, image.m_iChannels);
    crop.CopyFrom(view, 0, 0, 0, 0, w, h);
    return crop;
}

// Seeded Gaussian noise (Box-Muller on a Mersenne twister, so every platform draws the same),
// rounded and clipped to 0 … 255: the level noise with a variance that does not depend on the
// brightness (the square root of σ² is σ itself for the study's whole-number σ).
CImg AddNoise(const CImg& clean, double sigma, uint32_t seed)
{
    return noise_study::AddLevelNoise(clean, 0, sigma * sigma, seed);
}

// Standard deviation of noisy − clean: the noise actually added.
double AddedSigma(const CImg& clean, const CImg& noisy)
{
    // Both images must have the same size and channels. The mean is subtracted because clipping
    // can shift the average: noise on a dark image is pushed upwards.
    double sum = 0, squares = 0;
    size_t n = 0;
    for (int y = 0; y < clean.m_iHeight; ++y)
        for (int i = 0; i < clean.RowBytes(); ++i) {
            const double d = static_cast<double>(noisy.Row(y)[i]) - clean.Row(y)[i];
            sum += d;
            squares += d * d;
            ++n;
        }
    const double mean = sum / n;
    // Rounding can leave the variance a hair below zero when the images are equal, which the lower
    // limit keeps out of the square root.
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

// The plain estimator for comparison: median |HH| / 0.6745 of the whole image's non-overlapping
// Haar cells, channels pooled.
double PlainWaveletSigma(const CImg& image)
{
    // For pure noise the diagonal difference of a 2 x 2 cell, halved, has the same standard
    // deviation as one sample, since four variances add up and the half divides them by four
    // again. The median of its magnitude is 0.6745 of that deviation and is little moved by the
    // few cells that lie on edges. An odd last row or column is left out.
    std::vector<double> d;
    const int c = image.m_iChannels;
    for (int y = 0; y + 1 < image.m_iHeight; y += 2)
        for (int x = 0; x + 1 < image.m_iWidth; x += 2)
            for (int k = 0; k < c; ++k) {
                const double a = image.Row(y)[x * c + k], b = image.Row(y)[(x + 1) * c + k];
                const double e = image.Row(y + 1)[x * c + k], f = image.Row(y + 1)[(x + 1) * c + k];
                d.push_back(std::abs(a - b - e + f) * 0.5);
            }
    // Puts the middle element in its place without sorting the rest. For an even count this is the
    // upper of the two middle values.
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    return d[d.size() / 2] / 0.6744897501960817;
}

// ---- settings and the grid -----------------------------------------------------------------

// The searched settings; `strength` is the amplitude summed over the iterations.
struct Setting {
    // Kept as a total so that a change of the iterations alone compares equal amounts of
    // smoothing: a strength of 120 is an amplitude of 120 in one iteration or 60 in each of two.
    double strength = 60;
    int iterations = 1;
    // `sigma` here is the smoothing parameter of that name, not the noise level. In the fitted
    // rule's knots it is called `geometry`, because `sigma` there is the noise level.
    double dl = 0.8, da = 30, sharpness = 0.7, anisotropy = 0.3, alpha = 0.6, sigma = 1.1;

    SmoothingParameters Params() const
    {
        // Parameters outside the search keep the defaults, so a change of the defaults also
        // changes what the search measures.
        SmoothingParameters p{};
        calmora::SetDefaults(p);
        p.iterations = iterations;
        p.amplitude = static_cast<float>(strength / iterations);
        p.dl = static_cast<float>(dl);
        p.da = static_cast<float>(da);
        p.sharpness = static_cast<float>(sharpness);
        p.anisotropy = static_cast<float>(anisotropy);
        p.alpha = static_cast<float>(alpha);
        p.sigma = static_cast<float>(sigma);
        return p;
    }
};

// Every field of the record, so a cache key changes with anything that changes the run.
std::string Key(const SmoothingParameters& p)
{
    // Four significant digits decide whether two runs count as the same: amplitudes of 60.001 and
    // 60.004 both become 60 and share one result. Changing the order or the format here makes the
    // lines of existing cache files unmatched, and their runs are done again.
    char text[400];
    std::snprintf(text, sizeof text, "%.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %.4g %d %d %d %d %d",
                  p.value_scale, p.initial_gaussian, p.amplitude, p.sharpness, p.anisotropy, p.alpha, p.sigma, p.gfact,
                  p.dl, p.da, p.gauss_prec, p.interpolation, p.stage_display, p.iterations, p.fast_approx,
                  p.alt_amplitude);
    return text;
}

// The grid: the list coordinates step to their neighbours; the strength steps by a factor.
struct Coordinate {
    // Describes one searched setting, so that Get and Step can move along any of them with the
    // same code.
    const char* name;
    std::vector<double> values; // empty for the strength
    // Null for the iterations, which are an int and cannot be reached through a pointer to a
    // double; Get and Step treat them separately.
    double Setting::*field;
};

const std::vector<Coordinate>& Grid()
{
    // Descend addresses the entries by position and expects the strength at 0. The values must
    // ascend, since Step takes the list neighbours as the next smaller and next larger value.
    static const std::vector<Coordinate> grid = {
        {"strength", {}, &Setting::strength},
        {"iterations", {1, 2, 3}, nullptr},
        {"sharpness", {0.2, 0.35, 0.5, 0.7, 0.9, 1.2, 1.6}, &Setting::sharpness},
        {"anisotropy", {0.05, 0.15, 0.3, 0.5, 0.7, 0.9}, &Setting::anisotropy},
        {"alpha", {0.3, 0.6, 1.0, 1.5, 2.2, 3.0}, &Setting::alpha},
        {"sigma", {0.4, 0.8, 1.1, 1.6, 2.2, 3.0}, &Setting::sigma},
        {"dl", {0.4, 0.6, 0.8, 1.0, 1.3}, &Setting::dl},
        {"da", {15, 20, 30, 45, 60}, &Setting::da},
    };
    return grid;
}

double Get(const Setting& s, const Coordinate& c) { return c.field ? s.*c.field : s.iterations; }

// The neighbour of s one step along c in direction dir (±1); false at the end of a list.
bool Step(const Setting& s, const Coordinate& c, int dir, double factor, Setting& out)
{
    out = s;
    if (c.values.empty()) {
        // The strength has no list and therefore no end: with factor 1.3, 60 goes to 78 or 46.2. A
        // search along it stops when the score no longer rises.
        out.strength = s.strength * std::pow(factor, dir);
        return true;
    }
    const double v = Get(s, c);
    // The current value is matched to the closest list entry instead of an equal one. Knots from
    // the first pass went through float, so their 0.35 is no longer exactly the 0.35 of the list.
    size_t nearest = 0;
    for (size_t i = 1; i < c.values.size(); ++i)
        if (std::abs(c.values[i] - v) < std::abs(c.values[nearest] - v))
            nearest = i;
    // Signed, so that a step down from entry 0 gives -1 and is recognised as the end of the list.
    const ptrdiff_t next = static_cast<ptrdiff_t>(nearest) + dir;
    if (next < 0 || next >= static_cast<ptrdiff_t>(c.values.size()))
        return false;
    if (c.field)
        out.*c.field = c.values[next];
    else
        out.iterations = static_cast<int>(c.values[next]);
    return true;
}

// ---- evaluation through the worker ---------------------------------------------------------

struct Case {
    // Along with the noise level and the settings, this name makes up the cache key, so it must
    // tell the images apart.
    std::string image;
    double sigma;
    // Not owned: it points into main's vector of crops, which must not grow or go away while cases
    // exist.
    const CImg* clean; // crop
    CImg noisy;        // crop
    // PSNR of the noisy crop before any smoothing, the zero point from which gains and shares are
    // counted.
    double noisyPsnr;
    calmora::NoiseEstimate estimate; // of the whole noisy image, as a user's run would see it
    CImg noisyWhole;                 // what the refinement's crops come from
};

// One smoothing to be scored. The case is borrowed and must outlive the call of Evaluator::Run.
struct Job {
    const Case* c;
    SmoothingParameters p;
};

// Turns jobs into PSNR values, remembering every result by image, noise level and settings. Run is
// called from one thread at a time and starts its own threads, each with the worker of its index,
// so the workers need no lock. The searches lean on the memory: they ask for the same settings
// again and again, and repeats cost nothing.
class Evaluator {
public:
    Evaluator(std::string worker, int threads, std::string cacheFile)
        : m_sWorker(std::move(worker)), m_iThreads(threads), m_sCache(std::move(cacheFile))
    {
        // A missing file or an empty name simply yields no lines. The last bar separates the key
        // from the value, and when a key occurs more than once the later line wins.
        std::ifstream in(m_sCache);
        std::string line;
        while (std::getline(in, line)) {
            const size_t bar = line.rfind('|');
            if (bar != std::string::npos)
                m_Memo[line.substr(0, bar)] = std::stod(line.substr(bar + 1));
        }
        // One for each thread of Run, which uses m_Remotes[t] from thread t. The count must
        // therefore stay equal to m_iThreads.
        for (int i = 0; i < threads; ++i)
            m_Remotes.push_back(std::make_unique<AlgorithmRemote>(m_sWorker));
    }

    // PSNR of each job's result, in order; runs the ones not yet known on all threads.
    std::vector<double> Run(const std::vector<Job>& jobs)
    {
        std::vector<double> psnr(jobs.size(), 0);
        // Indices of jobs that have to be run. If a batch holds the same unknown key twice, the
        // first of them goes in and the other takes its result from the memory at the end.
        std::vector<size_t> todo;
        std::vector<std::string> keys(jobs.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            keys[i] = jobs[i].c->image + " " + std::to_string(jobs[i].c->sigma) + " " + Key(jobs[i].p);
            auto found = m_Memo.find(keys[i]);
            if (found != m_Memo.end())
                psnr[i] = found->second;
            else if (std::find_if(todo.begin(), todo.end(), [&](size_t j) { return keys[j] == keys[i]; }) == todo.end())
                todo.push_back(i);
        }
        // Threads draw the next index from this counter, so a slow run holds up its own thread
        // while the others carry on. The memory was read before the threads start; from here on it
        // is touched under the lock until they have been joined.
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::vector<std::thread> threads;
        for (int t = 0; t < m_iThreads; ++t)
            threads.emplace_back([&, t] {
                for (size_t n; (n = next++) < todo.size();) {
                    const Job& job = jobs[todo[n]];
                    const double started = Now();
                    // Smoothing overwrites the image, and the noisy crop is shared with other jobs
                    // and threads.
                    CImg image = CopyOf(job.c->noisy);
                    Smooth(*m_Remotes[t], image, job.p);
                    const double value = calmora::test::Psnr(image, *job.c->clean, image.m_iChannels);
                    // Taken after the smoothing and the PSNR are finished, so the threads wait for
                    // each other only during the bookkeeping. The seconds added here are summed
                    // over threads and can exceed the elapsed time.
                    std::lock_guard lock(mutex);
                    m_dSeconds += Now() - started;
                    ++m_iRuns;
                    psnr[todo[n]] = value;
                    m_Memo[keys[todo[n]]] = value;
                    // Six decimals go to the file while the memory keeps the full value, so a
                    // later run that reads the cache can differ in the digits beyond.
                    m_NewLines.push_back(keys[todo[n]] + "|" + std::to_string(value));
                }
            });
        for (auto& thread : threads)
            thread.join();
        // Fills in the duplicates that were left out of the list above; for the other jobs it
        // repeats the value they already have.
        for (size_t i = 0; i < jobs.size(); ++i)
            psnr[i] = m_Memo[keys[i]];
        // Appended after each batch, so a study that is interrupted keeps the results of its
        // finished batches.
        if (!m_NewLines.empty() && !m_sCache.empty()) {
            std::ofstream out(m_sCache, std::ios::app);
            for (auto& line : m_NewLines)
                out << line << '\n';
            m_NewLines.clear();
        }
        return psnr;
    }

    // One smoothing of image in place by a worker; threads is the worker's thread count.
    static void Smooth(AlgorithmRemote& remote, CImg& image, const SmoothingParameters& p, int threads = 1)
    {
        // Parameters and settings are set anew for each run, because the same remote serves many
        // jobs. The order matters: settings and image come before Run, and the result is fetched
        // when the polling loop has seen the run end.
        remote.m_Params = p;
        calmora::SetDefaults(remote.m_Settings);
        remote.m_Settings.threads = threads;
        // The GPU is turned off, so that results and times come from the given number of threads
        // alone.
        remote.m_Settings.gpu = 0;
        remote.SetImage(image);
        remote.Run();
        while (!remote.IsDone()) {
            std::this_thread::sleep_for(2ms);
            remote.UpdateState();
        }
        remote.GetResult();
        std::string error;
        // A failure ends the whole program, from whichever thread it is noticed, instead of
        // letting a wrong PSNR enter the memory and the fit.
        if (remote.GetError(error)) {
            std::fprintf(stderr, "noise_study: the worker failed: %s\n", error.c_str());
            std::exit(1);
        }
    }

    double Seconds() const { return m_dSeconds; }
    long Runs() const { return m_iRuns; }

private:
    std::string m_sWorker;
    int m_iThreads;
    std::string m_sCache;
    // From key to PSNR in dB, filled from the cache file at the start and by each run since.
    std::map<std::string, double> m_Memo;
    // Results in the form of cache lines, waiting to be appended at the end of the current batch.
    std::vector<std::string> m_NewLines;
    std::vector<std::unique_ptr<AlgorithmRemote>> m_Remotes;
    double m_dSeconds = 0;
    long m_iRuns = 0;
};

// ---- coordinate descent over many searches at once -----------------------------------------

// One search: a setting, the cases it is scored on and how their PSNRs make a score.
struct Search {
    // Searches are advanced side by side by Descend. A tuned reference has one case and its PSNR
    // as the score; a shared setting has the training images at one noise level and their mean
    // share of the tuned gain.
    std::string name;
    std::vector<const Case*> cases;
    std::function<double(const std::vector<double>&)> score;
    // When present it needs one entry for each case, in the same order, as Scores indexes both
    // lists together.
    std::vector<double> factors; // per case, on the amplitude (empty: none)
    Setting best;
    // Lower than any real score, so the first candidate compared with it is taken.
    double bestScore = -1e300;
};

std::vector<double> Scores(Evaluator& evaluator, std::vector<Search>& searches, const std::vector<Setting>& settings,
                           const std::vector<size_t>& which)
{
    // settings[i] is scored for the search which[i]. The jobs of all settings go to the evaluator
    // as one batch, which gives its threads enough work at once. Two settings of five-case
    // searches make ten jobs: results 0 to 4 belong to the first and 5 to 9 to the second.
    std::vector<Job> jobs;
    for (size_t i = 0; i < which.size(); ++i) {
        const Search& search = searches[which[i]];
        for (size_t k = 0; k < search.cases.size(); ++k) {
            SmoothingParameters p = settings[i].Params();
            // The factor scales each case's amplitude and leaves the setting itself untouched, so
            // the search finds the strength before the factor.
            if (!search.factors.empty())
                p.amplitude = static_cast<float>(p.amplitude * search.factors[k]);
            jobs.push_back({search.cases[k], p});
        }
    }
    const std::vector<double> psnr = evaluator.Run(jobs);
    std::vector<double> scores;
    size_t at = 0;
    for (size_t i = 0; i < which.size(); ++i) {
        const size_t n = searches[which[i]].cases.size();
        scores.push_back(searches[which[i]].score(std::vector<double>(psnr.begin() + at, psnr.begin() + at + n)));
        at += n;
    }
    return scores;
}

// The strength interacts with every other setting (contour preservation, anisotropy and the
// pre-blur all change how far a streamline runs), so each candidate of another coordinate is
// scored at its best of a few strengths around the current one.
void BestOverStrength(Evaluator& evaluator, std::vector<Search>& searches, std::vector<Setting>& settings,
                      const std::vector<size_t>& which, const std::vector<double>& factors, std::vector<double>& scores)
{
    // Multiplies every setting by every factor and scores the products in one batch. On return
    // each entry of settings has been replaced by its best variant, so a caller that accepts a
    // candidate also accepts the strength that made it good.
    std::vector<Setting> variants;
    std::vector<size_t> variantWhich;
    for (size_t k = 0; k < settings.size(); ++k)
        for (double f : factors) {
            Setting v = settings[k];
            v.strength *= f;
            variants.push_back(v);
            variantWhich.push_back(which[k]);
        }
    const std::vector<double> all = Scores(evaluator, searches, variants, variantWhich);
    scores.assign(settings.size(), -1e300);
    for (size_t k = 0; k < settings.size(); ++k)
        for (size_t f = 0; f < factors.size(); ++f) {
            // Variants lie setting by setting: with five factors, the second factor of the third
            // setting is at 2 * 5 + 1 = 11. Of equal scores the earlier factor stays.
            const size_t at = k * factors.size() + f;
            if (all[at] > scores[k]) {
                scores[k] = all[at];
                settings[k] = variants[at];
            }
        }
}

// Rounds over every coordinate: each a line search (both neighbours, then on in the better
// direction while the score rises). The strength steps by 1.3, then 1.15, then 1.07; the other
// coordinates take their best strength among a few factors, narrower each round.
void Descend(Evaluator& evaluator, std::vector<Search>& searches)
{
    // A setting is replaced only by one with a strictly higher score, so no search ends below its
    // start and none can circle between equal settings.
    std::vector<size_t> all(searches.size());
    std::vector<Setting> start;
    for (size_t i = 0; i < searches.size(); ++i) {
        all[i] = i;
        start.push_back(searches[i].best);
    }
    const std::vector<double> first = Scores(evaluator, searches, start, all);
    // The start is scored afresh whatever the search held before. When a caller has already scored
    // it, the answer comes from the evaluator's memory.
    for (size_t i = 0; i < searches.size(); ++i)
        searches[i].bestScore = first[i];

    const std::vector<Coordinate>& grid = Grid();
    // Positions in the grid. The strength comes first and once more at the end, since the other
    // settings may have moved its optimum.
    const std::vector<size_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 0};
    const double steps[] = {1.3, 1.15, 1.07};
    // Factors for the strength when another coordinate is tried, one list per round. Each contains
    // 1, so the candidate is also tried at the current strength.
    const std::vector<double> strengthFactors[] = {{0.5, 0.7, 1, 1.4, 2}, {0.75, 1, 1.33}, {0.87, 1, 1.15}};
    for (int round = 0; round < 3; ++round) {
        const double factor = steps[round];
        for (size_t ci : order) {
            const Coordinate& c = grid[ci];
            // Takes the settings by reference because BestOverStrength changes them. The strength
            // itself is scored directly, as varying it a second time would blur its own step.
            auto score = [&](std::vector<Setting>& settings, const std::vector<size_t>& which) {
                std::vector<double> scores;
                if (c.values.empty())
                    scores = Scores(evaluator, searches, settings, which);
                else
                    BestOverStrength(evaluator, searches, settings, which, strengthFactors[round], scores);
                return scores;
            };
            // Both neighbours of every search.
            std::vector<Setting> settings;
            std::vector<size_t> which;
            std::vector<int> dirs;
            for (size_t i = 0; i < searches.size(); ++i)
                for (int dir : {-1, 1}) {
                    Setting s;
                    // At the end of a list one neighbour is missing, so a search adds one or two
                    // candidates. The three vectors grow together: which and dirs say whose
                    // candidate it is and where it lies.
                    if (Step(searches[i].best, c, dir, factor, s)) {
                        settings.push_back(s);
                        which.push_back(i);
                        dirs.push_back(dir);
                    }
                }
            std::vector<double> scores = score(settings, which);
            // The direction in which each search goes on, 0 for a search that has stopped.
            std::vector<int> moving(searches.size(), 0);
            for (size_t k = 0; k < which.size(); ++k)
                if (scores[k] > searches[which[k]].bestScore) {
                    searches[which[k]].bestScore = scores[k];
                    searches[which[k]].best = settings[k];
                    moving[which[k]] = dirs[k];
                }
            // On in the better direction while it helps.
            for (;;) {
                // Each turn moves every search still under way by one step and scores them
                // together. It ends when none is left: a search drops out at the end of its list
                // or at the first step that brings no gain.
                settings.clear();
                which.clear();
                for (size_t i = 0; i < searches.size(); ++i) {
                    Setting s;
                    if (moving[i] && Step(searches[i].best, c, moving[i], factor, s)) {
                        settings.push_back(s);
                        which.push_back(i);
                    } else {
                        moving[i] = 0;
                    }
                }
                if (which.empty())
                    break;
                scores = score(settings, which);
                for (size_t k = 0; k < which.size(); ++k) {
                    if (scores[k] > searches[which[k]].bestScore) {
                        searches[which[k]].bestScore = scores[k];
                        searches[which[k]].best = settings[k];
                    } else {
                        moving[which[k]] = 0;
                    }
                }
            }
        }
        std::printf("  round %d done: %ld runs, %.0f s of runs so far\n", round + 1, evaluator.Runs(),
                    evaluator.Seconds());
        std::fflush(stdout);
    }
}

std::string Describe(const Setting& s)
{
    // Prints the total strength beside the amplitude of one iteration, which is the value the
    // worker is given: strength 120 with 2 iterations shows amplitude 60.
    char text[200];
    std::snprintf(text, sizeof text,
                  "strength %7.1f iter %d (amplitude %6.1f) dl %.1f da %2.0f p %.2f a %.2f alpha %.1f sigma %.1f",
                  s.strength, s.iterations, s.strength / s.iterations, s.dl, s.da, s.sharpness, s.anisotropy, s.alpha,
                  s.sigma);
    return text;
}

// The suggestion with the spatial step no finer than the defaults' 0.8 as well: the cheaper
// variant the cost comparison weighs against it.
SmoothingParameters Economy(SmoothingParameters p)
{
    // A larger dl or da is a coarser step and means less work. The maximum leaves settings that
    // are already coarser unchanged: dl 0.6 becomes 0.8, dl 1.0 stays.
    p.dl = std::max(p.dl, 0.8f);
    p.da = std::max(p.da, 30.0f);
    return p;
}

// ---- the 12-megapixel cost ------------------------------------------------------------------

void TimeLargeRun(const std::string& worker, const CImg& photo, int threads,
                  const calmora::RefinementOptions& refinement)
{
    // A 4000 × 3000 photograph: the check image enlarged (bilinear), with σ 20 noise.
    const int w = 4000, h = 3000, c = photo.m_iChannels;
    CImg large;
    large.Allocate(w, h, 1, c);
    for (int y = 0; y < h; ++y) {
        // Maps pixel centres to pixel centres, so the enlarged image is not shifted. For a photo
        // 400 rows high, row 0 of 3000 falls at 0.5 * 400 / 3000 - 0.5 = -0.43; the clamps turn
        // that into row 0 with weight 0 for its neighbour.
        const double fy = (y + 0.5) * photo.m_iHeight / h - 0.5;
        // Stops at the last row but one, because the row after y0 is read as well; the weight then
        // reaches 1 at the bottom edge. Columns are treated the same way, so the photo needs at
        // least two of each.
        const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, photo.m_iHeight - 2);
        const double ty = std::clamp(fy - y0, 0.0, 1.0);
        for (int x = 0; x < w; ++x) {
            const double fx = (x + 0.5) * photo.m_iWidth / w - 0.5;
            const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, photo.m_iWidth - 2);
            const double tx = std::clamp(fx - x0, 0.0, 1.0);
            for (int k = 0; k < c; ++k) {
                auto at = [&](int xx, int yy) { return static_cast<double>(photo.Row(yy)[xx * c + k]); };
                const double v = (1 - ty) * ((1 - tx) * at(x0, y0) + tx * at(x0 + 1, y0)) +
                                 ty * ((1 - tx) * at(x0, y0 + 1) + tx * at(x0 + 1, y0 + 1));
                // The weights are between 0 and 1 and add up to 1, so the value stays within 0 to
                // 255 without clipping.
                large.Row(y)[x * c + k] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    // A fixed seed: every variant below smooths the same noisy image and is compared with the same
    // clean one.
    const CImg noisy = AddNoise(large, 20, 2020);
    double begun = Now();
    const calmora::NoiseEstimate estimate = calmora::EstimateNoise(noisy);
    const double estimateSeconds = Now() - begun;
    const SmoothingParameters rule = calmora::SuggestSettings(estimate);
    // The study's own refinement runs on one thread per case. Here a single image is refined, so
    // it gets all the threads.
    calmora::RefinementOptions options = refinement;
    options.threads = threads;
    begun = Now();
    const calmora::Refinement refined = calmora::RefineSettings(noisy, estimate, rule, options);
    const double refineSeconds = Now() - begun;
    AlgorithmRemote remote(worker);
    SmoothingParameters defaults{};
    calmora::SetDefaults(defaults);
    struct Row {
        const char* name;
        SmoothingParameters p;
    };
    // The product's rule without its lower limit on da, to show what the limit saves in time and
    // costs in quality.
    calmora::SuggestionRule fineAngles = calmora::FittedSuggestionRule();
    fineAngles.finestAngle = 0;
    // The defaults must stay first: the time of the first row is the base to which the others are
    // compared.
    const Row rows[] = {{"defaults", defaults},
                        {"refined", refined.params},
                        {"refined, economy", Economy(refined.params)},
                        {"rule", rule},
                        {"economy", Economy(rule)},
                        {"fine da", calmora::SuggestSettings(fineAngles, estimate.combined, estimate.detail)}};
    double base = 0;
    std::printf(
        "\n12-megapixel cost (4000 x 3000 RGB, noise 20, estimated %.2f, noisy %.2f dB; worker on %d threads, one run "
        "each):\n",
        estimate.combined, calmora::test::Psnr(noisy, large, c), threads);
    for (const Row& row : rows) {
        CImg image = CopyOf(noisy);
        // Starts after the copy, so the time covers the run as a client sees it, including handing
        // over the image and fetching the result.
        const double started = Now();
        Evaluator::Smooth(remote, image, row.p, threads);
        const double seconds = Now() - started;
        if (base == 0)
            base = seconds;
        std::printf("  %-16s %7.2f s  (%.2f x the defaults)  %.2f dB  %s\n", row.name, seconds, seconds / base,
                    calmora::test::Psnr(image, large, c), calmora::OptionString(row.p).c_str());
    }
    std::printf("  noise estimate %.2f s (one thread); refinement %.2f s on %d threads (%.2f x the defaults' run; "
                "%zu settings tried on %d crops of %d px)\n",
                estimateSeconds, refineSeconds, threads, refineSeconds / base, refined.tried.size(), options.crops,
                options.cropSize);
}

struct Options {
    std::string training;
    std::string check;
    std::string cache;
    std::string worker = CALMORA_HELPER_PATH;
    int threads = 2;
    int crop = 256;
    bool skipTiming = false;
    bool timingOnly = false;
    bool estimateOnly = false;
    std::string writeCases;  // the noisy images go as PNG files into this folder
    std::string cameraImage; // the camera noise on this image alone (empty: all)
    bool camera = false;     // also the camera noise
    bool cameraOnly = false; // only the camera noise
    // The JPEG cases given the estimate they would have if it were right: found to be JPEG files,
    // with the level function of their noise before compression (their uncompressed case's).
    bool cameraTrueLevels = false;
    bool codedRule = false; // the refinement starts from the product's rule, not from this run's fit
    calmora::RefinementOptions refinement;
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--skip-timing")
            o.skipTiming = true;
        else if (a == "--timing-only")
            o.timingOnly = true;
        else if (a == "--estimate-only")
            o.estimateOnly = true;
        else if (a == "--coded-rule")
            o.codedRule = true;
        else if (a == "--camera")
            o.camera = true;
        else if (a == "--camera-only")
            o.cameraOnly = true;
        else if (a == "--camera-true-levels")
            o.cameraTrueLevels = true;
        else if ((a == "--refine-crops" || a == "--refine-size" || a == "--refine-epsilon" ||
                  a == "--refine-exponent" || a == "--refine-pivot" || a == "--refine-tolerance" ||
                  a == "--refine-scale-detail" || a == "--refine-scale-ratio" || a == "--refine-blur") &&
                 (v = value())) {
            if (a == "--refine-blur") {
                // Comma-separated factors, or "none".
                o.refinement.structureBlurFactors.clear();
                std::stringstream in(v);
                for (std::string f; std::getline(in, f, ',');)
                    if (f != "none")
                        o.refinement.structureBlurFactors.push_back(static_cast<float>(std::atof(f.c_str())));
            } else if (a == "--refine-scale-detail")
                o.refinement.scaleDetail = static_cast<float>(std::atof(v));
            else if (a == "--refine-scale-ratio")
                o.refinement.scaleRatio = static_cast<float>(std::atof(v));
            else if (a == "--refine-tolerance")
                o.refinement.riskTolerance = static_cast<float>(std::atof(v));
            else if (a == "--refine-pivot")
                o.refinement.detailPivot = static_cast<float>(std::atof(v));
            else if (a == "--refine-exponent")
                o.refinement.detailExponent = static_cast<float>(std::atof(v));
            else if (a == "--refine-crops")
                o.refinement.crops = std::atoi(v);
            else if (a == "--refine-size")
                o.refinement.cropSize = std::atoi(v);
            else
                o.refinement.epsilon = static_cast<float>(std::atof(v));
        } else if ((a == "--training" || a == "--check" || a == "--cache" || a == "--worker" || a == "--threads" ||
                    a == "--crop" || a == "--write-cases" || a == "--camera-image") &&
                   (v = value())) {
            if (a == "--write-cases")
                o.writeCases = v;
            else if (a == "--camera-image")
                o.cameraImage = v;
            else if (a == "--training")
                o.training = v;
            else if (a == "--check")
                o.check = v;
            else if (a == "--cache")
                o.cache = v;
            else if (a == "--worker")
                o.worker = v;
            else if (a == "--threads")
                o.threads = std::atoi(v);
            else
                o.crop = std::atoi(v);
        } else {
            std::fprintf(stderr, "noise_study: unknown or incomplete option %s\n", a.c_str());
            return false;
        }
    }
    if (o.training.empty() || o.check.empty() || o.threads < 1 || o.crop < 16) {
        std::fprintf(stderr,
                     "usage: noise_study --training DIR --check FILE [--threads N] [--crop S] [--cache FILE] "
                     "[--worker PATH] [--skip-timing] [--timing-only] [--estimate-only] [--refine-crops N] "
                     "[--refine-size S] [--refine-epsilon E] [--refine-pivot D] [--refine-exponent K] "
                     "[--refine-scale-detail D] [--refine-scale-ratio R] [--refine-blur F,...|none] [--coded-rule] "
                     "[--camera] [--camera-only] [--camera-true-levels] [--camera-image NAME] "
                     "[--write-cases DIR]\n");
        return false;
    }
    return true;
}

double Mean(const std::vector<double>& v)
{
    // An empty list gives 0 instead of a division by zero.
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / v.size();
}

// 5. The suggestion refined on the noisy image itself (SettingsRefinement: a search of the strength
// factor on a few crops, scored by the estimated risk), against the rule alone and against the best
// of the same candidates by the true PSNR on the evaluation crop.
void RefinementStudy(Evaluator& evaluator, const calmora::SuggestionRule& rule,
                     const std::vector<std::unique_ptr<Case>>& cases, size_t trainingImages,
                     const std::vector<double>& sigmas, const std::function<double(size_t, size_t)>& tunedPsnr,
                     const Options& o)
{
    // The cases must lie image by image with the noise levels in the order of sigmas, and the
    // training images before the check image. Refinement runs first for all cases, in parallel;
    // the scoring against the clean crops follows, one case after another, through the evaluator.
    std::vector<calmora::Refinement> refined(cases.size());
    std::vector<SmoothingParameters> starts(cases.size());
    std::atomic<size_t> next{0};
    const double started = Now();
    std::vector<std::thread> threads;
    calmora::RefinementOptions options = o.refinement;
    // The cases are already spread over the threads, so each refinement stays on one.
    options.threads = 1;
    for (int t = 0; t < o.threads; ++t)
        threads.emplace_back([&] {
            for (size_t n; (n = next++) < cases.size();) {
                const Case& c = *cases[n];
                // Each thread writes to the entries of the index it drew, and the vectors have
                // their final size, so no lock is needed.
                starts[n] = calmora::SuggestSettings(rule, c.estimate.combined, c.estimate.detail);
                refined[n] = calmora::RefineSettings(c.noisyWhole, c.estimate, starts[n], options);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Covers the refinement alone. The scoring below serves the study and is no part of what a
    // user would wait for.
    const double seconds = Now() - started;

    std::printf("\nRefined on the image (%d crops of %d px, probe step %.2f sigma; share of the tuned gain;\n"
                "'best tried' is the best of the refinement's own candidates by the true PSNR)\n",
                options.crops, options.cropSize, options.epsilon);
    std::printf("%-10s %5s %7s %6s %7s %7s %8s %8s %10s  %s\n", "image", "sigma", "est", "detail", "risk at", "factor",
                "rule", "refined", "best tried", "refined options / best tried options");
    std::vector<double> shares, ruleShares, bestShares;
    double lowest = 1e9, ruleLowest = 1e9;
    std::vector<double> checkShares;
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case* c = cases[n].get();
        // Undoes the layout of the cases: with five noise levels, case 12 is image 2 at level 2,
        // which is sigma 20.
        const size_t image = n / sigmas.size(), s = n % sigmas.size();
        // Result 0 is the rule, 1 the refined setting, and candidate k follows at 2 + k.
        // Candidates equal to one of the first two cost no extra run.
        std::vector<Job> jobs = {{c, starts[n]}, {c, refined[n].params}};
        for (const calmora::RefinementCandidate& k : refined[n].tried)
            jobs.push_back({c, k.params});
        const std::vector<double> psnr = evaluator.Run(jobs);
        double bestTried = -1e9;
        size_t bestIndex = 0;
        for (size_t k = 0; k < refined[n].tried.size(); ++k)
            if (psnr[2 + k] > bestTried) {
                bestTried = psnr[2 + k];
                bestIndex = k;
            }
        // What tuning against the clean image gained over the noisy crop. A share is a fraction of
        // it: above 1 when a setting beats the tuned one, which is the best found and not a proven
        // maximum, and negative when smoothing did harm.
        const double gain = tunedPsnr(image, s) - c->noisyPsnr;
        const double ruleShare = (psnr[0] - c->noisyPsnr) / gain, share = (psnr[1] - c->noisyPsnr) / gain;
        const double bestShare = (bestTried - c->noisyPsnr) / gain;
        // The check image stays out of the means and minima, since they describe the training
        // images.
        if (image < trainingImages) {
            shares.push_back(share);
            ruleShares.push_back(ruleShare);
            bestShares.push_back(bestShare);
            lowest = std::min(lowest, share);
            ruleLowest = std::min(ruleLowest, ruleShare);
        } else {
            checkShares.push_back(share);
        }
        std::printf("%-10s %5.0f %7.2f %6.2f %7.2f %7.3f %7.1f%% %7.1f%% %9.1f%%  %s / %s\n", c->image.c_str(),
                    sigmas[s], c->estimate.combined, c->estimate.detail, refined[n].sigma, refined[n].factor,
                    100 * ruleShare, 100 * share, 100 * bestShare, calmora::OptionString(refined[n].params).c_str(),
                    refined[n].tried.empty() ? "" : calmora::OptionString(refined[n].tried[bestIndex].params).c_str());
    }
    std::printf("refined, training: mean share %.1f %%, lowest %.1f %% (rule alone: mean %.1f %%, lowest %.1f %%; "
                "best tried: mean %.1f %%)\n",
                100 * Mean(shares), 100 * lowest, 100 * Mean(ruleShares), 100 * ruleLowest, 100 * Mean(bestShares));
    // The line names five noise levels, so it has to change together with the list of levels in
    // main.
    if (checkShares.size() == sigmas.size())
        std::printf("refined, check image: share at sigma 5 %.1f %%, 10 %.1f %%, 20 %.1f %%, 30 %.1f %%, 40 %.1f %%\n",
                    100 * checkShares[0], 100 * checkShares[1], 100 * checkShares[2], 100 * checkShares[3],
                    100 * checkShares[4]);
    size_t candidates = 0;
    for (const calmora::Refinement& r : refined)
        candidates += r.tried.size();
    std::printf("refinement: %.1f s for %zu cases (%zu candidates) on %d threads\n", seconds, cases.size(), candidates,
                o.threads);
    std::fflush(stdout);
}

// The estimate's level function and JPEG finding, as one line.
std::string DescribeLevels(const calmora::NoiseEstimate& e)
{
    std::string text;
    char part[160];
    for (int k : {1, 3, 5, 7}) {
        // The channels together, as the root mean square of those measured.
        double squares = 0;
        int n = 0;
        for (const auto& levels : e.levels)
            if (levels[static_cast<size_t>(k)] > 0) {
                squares += static_cast<double>(levels[static_cast<size_t>(k)]) * levels[static_cast<size_t>(k)];
                ++n;
            }
        if (n > 0)
            std::snprintf(part, sizeof part, "%6.2f", std::sqrt(squares / n));
        else
            std::snprintf(part, sizeof part, "%6s", "-");
        text += part;
    }
    std::snprintf(part, sizeof part, "  rms %6.2f ratio %4.2f%s  blocks %5.3f colour %4.2f%s finest %4.2f",
                  e.levelSigma, e.levelRatio, e.brightnessDependent ? "*" : " ", e.blockiness, e.colourFinestShare,
                  e.jpeg ? " JPEG" : "     ", e.finestShare);
    return text + part;
}

// 7. Camera noise: noise whose variance grows with the brightness, σ²(y) = a·y + b, at three
// levels, each as it is and through JPEG at three qualities, on every image (the check image as
// its own cases). Tuned on the same crops by the same descent; the product's suggestion (the coded
// rule refined on the whole noisy image) as a share of the tuned gain, beside the defaults.
struct CameraLevel {
    const char* name;
    double a, b;
};
// From a phone's low-light picture to a camera at its highest sensitivities (σ at mid-grey 9, 14, 20).
constexpr CameraLevel kCameraLevels[] = {{"a0.6b4", 0.6, 4}, {"a1.5b9", 1.5, 9}, {"a3b16", 3, 16}};
constexpr int kCameraQualities[] = {0, 95, 85, 75}; // 0: not compressed

void CameraStudy(Evaluator& evaluator, const std::vector<CImg>& whole, const std::vector<std::string>& names,
                 const std::string& checkName, const Options& o)
{
    const double started = Now();
    std::vector<CImg> crops;
    for (const CImg& image : whole)
        crops.push_back(Crop(image, o.crop));
    struct Kind {
        size_t image, level;
        int quality;
    };
    std::vector<std::unique_ptr<Case>> cases;
    std::vector<Kind> kinds;
    std::vector<double> added;
    for (size_t i = 0; i < whole.size(); ++i)
        for (size_t l = 0; l < std::size(kCameraLevels); ++l)
            for (int quality : kCameraQualities) {
                if (!o.cameraImage.empty() && o.cameraImage != (i < names.size() ? names[i] : checkName))
                    continue;
                const CameraLevel& level = kCameraLevels[l];
                CImg noisyWhole = noise_study::AddLevelNoise(whole[i], level.a, level.b,
                                                             static_cast<uint32_t>(50000 + 1000 * i + 10 * l));
                if (quality > 0)
                    noisyWhole = noise_study::JpegRoundTrip(noisyWhole, quality);
                auto c = std::make_unique<Case>();
                c->image = (i < names.size() ? names[i] : checkName) + " " + level.name +
                           (quality > 0 ? " q" + std::to_string(quality) : "");
                c->sigma = 0;
                c->clean = &crops[i];
                c->estimate = calmora::EstimateNoise(noisyWhole);
                if (o.cameraTrueLevels && quality > 0) {
                    // Its uncompressed case (quality 0) is the last but as many as qualities came since.
                    const size_t since = static_cast<size_t>(
                        std::find(std::begin(kCameraQualities), std::end(kCameraQualities), quality) -
                        std::begin(kCameraQualities));
                    const calmora::NoiseEstimate& before = cases[cases.size() - since]->estimate;
                    c->estimate.levels = before.levels;
                    c->estimate.levelSigma = before.levelSigma;
                    c->estimate.levelRatio = before.levelRatio;
                    c->estimate.brightnessDependent = before.brightnessDependent;
                    c->estimate.jpeg = true;
                }
                c->noisy = Crop(noisyWhole, o.crop);
                c->noisyWhole = CopyOf(noisyWhole);
                c->noisyPsnr = calmora::test::Psnr(c->noisy, crops[i], crops[i].m_iChannels);
                added.push_back(AddedSigma(crops[i], c->noisy));
                if (!o.writeCases.empty()) {
                    std::string file = c->image;
                    std::replace(file.begin(), file.end(), ' ', '-');
                    calmora::test::WritePng(o.writeCases + "/" + file + ".png", noisyWhole);
                }
                cases.push_back(std::move(c));
                kinds.push_back({i, l, quality});
            }

    std::printf("\nCamera noise: the estimate (added: rms of noisy - clean on the crop; est: combined; level: "
                "the level function's sigma at brightness 32, 96, 160, 224 where measured)\n");
    std::printf("%-22s %7s %7s %6s %7s  %s\n", "case", "added", "est", "detail", "scales", "level function / jpeg");
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = *cases[n];
        std::printf("%-22s %7.2f %7.2f %6.2f %7.2f  %s\n", c.image.c_str(), added[n], c.estimate.combined,
                    c.estimate.detail, c.estimate.scaleSigma, DescribeLevels(c.estimate).c_str());
    }
    std::printf("Gaussian noise, the same figures:\n");
    for (size_t i = 0; i < whole.size(); ++i)
        for (double sigma : {0.0, 5.0, 10.0, 20.0, 30.0, 40.0}) {
            const auto seed = static_cast<uint32_t>(1000 * (i + 1) + sigma * 10);
            const CImg noisy = sigma > 0 ? AddNoise(whole[i], sigma, seed) : CopyOf(whole[i]);
            if (!o.writeCases.empty())
                calmora::test::WritePng(o.writeCases + "/" + (i < names.size() ? names[i] : checkName) + "-" +
                                            std::to_string(static_cast<int>(sigma)) + ".png",
                                        noisy);
            const calmora::NoiseEstimate e = calmora::EstimateNoise(noisy);
            std::printf("%-14s %7.0f %7.2f %6.2f %7.2f  %s\n", i < names.size() ? names[i].c_str() : checkName.c_str(),
                        sigma, e.combined, e.detail, e.scaleSigma, DescribeLevels(e).c_str());
        }
    std::fflush(stdout);
    if (o.estimateOnly)
        return;

    std::vector<Search> tuned;
    for (size_t n = 0; n < cases.size(); ++n) {
        Search search;
        search.name = cases[n]->image;
        search.cases = {cases[n].get()};
        search.score = [](const std::vector<double>& psnr) { return psnr[0]; };
        search.best.strength = 60 * std::pow(added[n] / 10, 2.3);
        search.best.iterations = added[n] >= 20 ? 2 : 1;
        tuned.push_back(std::move(search));
    }
    std::printf("Camera noise: tuned reference (crops of %d x %d), %zu cases on %d threads\n", o.crop, o.crop,
                tuned.size(), o.threads);
    std::fflush(stdout);
    Descend(evaluator, tuned);
    for (const Search& search : tuned)
        std::printf("  tuned %-22s %7.2f dB  %s\n", search.name.c_str(), search.bestScore,
                    Describe(search.best).c_str());

    // The product's suggestion for each case, from the whole noisy image.
    std::vector<SmoothingParameters> starts(cases.size());
    std::vector<calmora::Refinement> refined(cases.size());
    std::atomic<size_t> next{0};
    calmora::RefinementOptions options = o.refinement;
    options.threads = 1;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < o.threads; ++t)
            threads.emplace_back([&] {
                for (size_t n; (n = next++) < cases.size();) {
                    starts[n] = calmora::SuggestSettings(cases[n]->estimate);
                    refined[n] = calmora::RefineSettings(cases[n]->noisyWhole, cases[n]->estimate, starts[n], options);
                }
            });
    }
    SmoothingParameters defaults{};
    calmora::SetDefaults(defaults);
    std::printf("\nCamera noise: share of the tuned gain (rule: the coded rule alone; suggested: refined, what "
                "filterhost suggests; best tried: the best of the refinement's candidates by the true PSNR)\n");
    std::printf("%-22s %7s %7s %8s %7s %7s %7s %9s %10s  %s\n", "case", "noisy", "tuned", "defaults", "risk at", "rule",
                "factor", "suggested", "best tried", "suggested options");
    // Summaries by kind: [0] not compressed, [1] JPEG; training images only.
    std::vector<double> shares[2];
    double lowest[2] = {1e9, 1e9};
    int belowDefaults[2] = {0, 0};
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case* c = cases[n].get();
        std::vector<Job> jobs = {{c, defaults}, {c, starts[n]}, {c, refined[n].params}};
        for (const calmora::RefinementCandidate& k : refined[n].tried)
            jobs.push_back({c, k.params});
        const std::vector<double> psnr = evaluator.Run(jobs);
        double bestTried = -1e9;
        for (size_t k = 3; k < psnr.size(); ++k)
            bestTried = std::max(bestTried, psnr[k]);
        const double gain = tuned[n].bestScore - c->noisyPsnr;
        auto share = [&](double p) { return (p - c->noisyPsnr) / gain; };
        std::printf("%-22s %7.2f %7.2f %7.1f%% %7.2f %6.1f%% %7.3f %8.1f%% %9.1f%%  %s\n", c->image.c_str(),
                    c->noisyPsnr, tuned[n].bestScore, 100 * share(psnr[0]), refined[n].sigma, 100 * share(psnr[1]),
                    refined[n].factor, 100 * share(psnr[2]), 100 * share(bestTried),
                    calmora::OptionString(refined[n].params).c_str());
        if (kinds[n].image < names.size()) {
            const int k = kinds[n].quality > 0 ? 1 : 0;
            shares[k].push_back(share(psnr[2]));
            lowest[k] = std::min(lowest[k], share(psnr[2]));
            belowDefaults[k] += psnr[2] < psnr[0] ? 1 : 0;
        }
    }
    for (int k = 0; k < 2; ++k)
        if (!shares[k].empty())
            std::printf(
                "camera noise, training, %s: mean share %.1f %%, lowest %.1f %%, below the defaults in %d of %zu\n",
                k == 0 ? "not compressed" : "JPEG", 100 * Mean(shares[k]), 100 * lowest[k], belowDefaults[k],
                shares[k].size());
    std::printf("camera noise: %.0f s elapsed, %ld worker runs in all\n", Now() - started, evaluator.Runs());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o))
        return 2;
    const double started = Now();

    const std::vector<std::string> names = {"brick", "coins", "grass", "gravel", "retina"};
    const std::string checkName = "coffee";
    std::vector<CImg> whole(names.size() + 1);
    for (size_t i = 0; i <= names.size(); ++i) {
        const std::string path = i < names.size() ? o.training + "/" + names[i] + ".png" : o.check;
        if (!calmora::test::ReadPng(path, whole[i])) {
            std::fprintf(stderr, "noise_study: cannot read %s\n", path.c_str());
            return 1;
        }
    }
    if (o.timingOnly) {
        TimeLargeRun(o.worker, whole.back(), o.threads, o.refinement);
        return 0;
    }
    if (o.cameraOnly) {
        Evaluator evaluator(o.worker, o.threads, o.cache);
        CameraStudy(evaluator, whole, names, checkName, o);
        return 0;
    }
    auto nameOf = [&](size_t i) { return i < names.size() ? names[i] : checkName; };
    auto seedOf = [](size_t image, double sigma) { return static_cast<uint32_t>(1000 * (image + 1) + sigma * 10); };

    // 1. Noise estimate on the whole images.
    std::printf("Noise estimate (whole images): added = std of noisy - clean; est = EstimateNoise combined; "
                "plain = median |HH| / 0.6745; scales, ratio = scaleSigma, scaleRatio\n");
    std::printf("%-8s %6s %8s %8s %8s %8s %8s %6s\n", "image", "sigma", "added", "est", "error", "plain", "scales",
                "ratio");
    const std::vector<double> estimateSigmas = {0, 2, 3, 4, 5, 10, 20, 30, 40};
    int failures = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        for (double sigma : estimateSigmas) {
            const CImg noisy = sigma > 0 ? AddNoise(whole[i], sigma, seedOf(i, sigma)) : CopyOf(whole[i]);
            const double added = AddedSigma(whole[i], noisy);
            const calmora::NoiseEstimate full = calmora::EstimateNoise(noisy);
            const double est = full.combined;
            const bool bounded = nameOf(i) != "grass" && nameOf(i) != "gravel" && sigma > 0;
            const bool ok = !bounded ||
                            (sigma >= 10 ? std::abs(est - added) <= 0.1 * added : std::abs(est - added) <= 1.5);
            failures += ok ? 0 : 1;
            char error[32];
            if (sigma >= 10)
                std::snprintf(error, sizeof error, "%+6.1f %%", 100 * (est - added) / added);
            else
                std::snprintf(error, sizeof error, "%+7.2f", est - added);
            std::printf("%-8s %6.0f %8.2f %8.2f %8s %8.2f %8.2f %6.2f %s\n", nameOf(i).c_str(), sigma, added, est,
                        error, PlainWaveletSigma(noisy), full.scaleSigma, full.scaleRatio,
                        bounded ? (ok ? "ok" : "OUT OF BOUND") : "(reported)");
        }
    std::printf("estimates out of bound: %d\n\n", failures);
    std::fflush(stdout);
    if (o.estimateOnly)
        return 0;

    // 2. Tuned reference per image and σ, on centre crops.
    const std::vector<double> sigmas = {5, 10, 20, 30, 40};
    std::vector<CImg> crops;
    for (const CImg& image : whole)
        crops.push_back(Crop(image, o.crop));
    std::vector<std::unique_ptr<Case>> cases; // [image][sigma]
    for (size_t i = 0; i < whole.size(); ++i)
        for (double sigma : sigmas) {
            auto c = std::make_unique<Case>();
            c->image = nameOf(i);
            c->sigma = sigma;
            c->clean = &crops[i];
            const CImg noisyWhole = AddNoise(whole[i], sigma, seedOf(i, sigma));
            c->estimate = calmora::EstimateNoise(noisyWhole);
            c->noisy = Crop(noisyWhole, o.crop);
            c->noisyWhole = CopyOf(noisyWhole);
            c->noisyPsnr = calmora::test::Psnr(c->noisy, crops[i], crops[i].m_iChannels);
            cases.push_back(std::move(c));
        }
    auto caseOf = [&](size_t image, size_t s) { return cases[image * sigmas.size() + s].get(); };

    Evaluator evaluator(o.worker, o.threads, o.cache);
    std::vector<Search> tuned;
    for (size_t i = 0; i < whole.size(); ++i)
        for (size_t s = 0; s < sigmas.size(); ++s) {
            Search search;
            search.name = nameOf(i) + " " + std::to_string(static_cast<int>(sigmas[s]));
            search.cases = {caseOf(i, s)};
            search.score = [](const std::vector<double>& psnr) { return psnr[0]; };
            search.best.strength = 60 * std::pow(sigmas[s] / 10, 2.3);
            search.best.iterations = sigmas[s] >= 20 ? 2 : 1;
            tuned.push_back(std::move(search));
        }
    std::printf("Tuned reference (crops of %d x %d), searching %zu cases on %d threads\n", o.crop, o.crop, tuned.size(),
                o.threads);
    std::fflush(stdout);
    Descend(evaluator, tuned);
    auto tunedPsnr = [&](size_t image, size_t s) { return tuned[image * sigmas.size() + s].bestScore; };

    SmoothingParameters defaults{};
    calmora::SetDefaults(defaults);
    std::printf("%-10s %5s %7s %8s %7s  %s\n", "image", "sigma", "noisy", "defaults", "tuned", "tuned settings");
    for (size_t i = 0; i < whole.size(); ++i)
        for (size_t s = 0; s < sigmas.size(); ++s) {
            const double d = evaluator.Run({{caseOf(i, s), defaults}})[0];
            std::printf("%-10s %5.0f %7.2f %8.2f %7.2f  %s\n", nameOf(i).c_str(), sigmas[s], caseOf(i, s)->noisyPsnr, d,
                        tunedPsnr(i, s), Describe(tuned[i * sigmas.size() + s].best).c_str());
        }
    std::fflush(stdout);

    // 3. The rule, fitted in two passes over the training images only (the check image takes no
    // part). Each pass: shared settings per σ by the same descent, scored by the mean share of the
    // tuned gain (in the second pass with the first pass's detail factor on each image's
    // strength); the strength's power law over the knots; then each case's best factor on the
    // knots' strength at its estimated σ, fitted as log factor = c0 + c1 log detail + c2 log σ.
    // The knots and the detail factor are fitted with the knots' own angular steps; the suggestion
    // then keeps `da` at the defaults' 30 or coarser (the cost trade, weighed in step 4).
    constexpr float kFinestAngle = 30.0f;
    calmora::SuggestionRule rule{};
    rule.finestAngle = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        std::vector<Search> shared;
        for (size_t s = 0; s < sigmas.size(); ++s) {
            Search search;
            search.name = "shared " + std::to_string(static_cast<int>(sigmas[s]));
            std::vector<double> noisy, best;
            for (size_t i = 0; i < names.size(); ++i) {
                const Case* c = caseOf(i, s);
                search.cases.push_back(c);
                if (pass > 1)
                    search.factors.push_back(calmora::DetailFactor(rule, c->estimate.detail, c->estimate.combined));
                noisy.push_back(c->noisyPsnr);
                best.push_back(tunedPsnr(i, s));
            }
            search.score = [noisy, best](const std::vector<double>& psnr) {
                std::vector<double> share;
                for (size_t i = 0; i < psnr.size(); ++i)
                    share.push_back((psnr[i] - noisy[i]) / (best[i] - noisy[i]));
                return Mean(share);
            };
            shared.push_back(std::move(search));
        }
        // Started from the best of the training images' tuned settings (and, in the second pass,
        // of the first pass's knot).
        std::vector<Setting> candidates;
        std::vector<size_t> which;
        for (size_t s = 0; s < sigmas.size(); ++s) {
            for (size_t i = 0; i < names.size(); ++i) {
                candidates.push_back(tuned[i * sigmas.size() + s].best);
                which.push_back(s);
            }
            if (pass > 1) {
                const calmora::SuggestionKnot& k = rule.knots[s];
                Setting knot;
                knot.strength = k.strength;
                knot.iterations = k.iterations;
                knot.sharpness = k.sharpness;
                knot.anisotropy = k.anisotropy;
                knot.alpha = k.alpha;
                knot.sigma = k.geometry;
                knot.dl = k.dl;
                knot.da = k.da;
                candidates.push_back(knot);
                which.push_back(s);
            }
        }
        const std::vector<double> startScores = Scores(evaluator, shared, candidates, which);
        for (size_t k = 0; k < which.size(); ++k)
            if (startScores[k] > shared[which[k]].bestScore) {
                shared[which[k]].bestScore = startScores[k];
                shared[which[k]].best = candidates[k];
            }
        std::printf("\nPass %d: shared settings per noise level (training images only%s)\n", pass,
                    pass > 1 ? ", with the first pass's detail factor" : "");
        std::fflush(stdout);
        Descend(evaluator, shared);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t s = 0; s < sigmas.size(); ++s) {
            const Setting& b = shared[s].best;
            std::printf("  sigma %2.0f: mean share %.3f  %s\n", sigmas[s], shared[s].bestScore, Describe(b).c_str());
            rule.knots[s] = {
                static_cast<float>(sigmas[s]),   static_cast<float>(b.strength),   b.iterations,
                static_cast<float>(b.sharpness), static_cast<float>(b.anisotropy), static_cast<float>(b.alpha),
                static_cast<float>(b.sigma),     static_cast<float>(b.dl),         static_cast<float>(b.da)};
            const double x = std::log(sigmas[s]), y = std::log(b.strength);
            sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        const double n = static_cast<double>(sigmas.size());
        rule.strengthExponent = static_cast<float>((n * sxy - sx * sy) / (n * sxx - sx * sx));
        std::printf("  strength fit: %.3f * sigma^%.3f\n", std::exp((sy - rule.strengthExponent * sx) / n),
                    rule.strengthExponent);

        std::printf("  best strength factor on the knots at the estimated sigma:\n");
        std::vector<std::array<double, 3>> features;
        std::vector<double> logFactor;
        calmora::SuggestionRule plainRule = rule;
        plainRule.detailFit = {0, 0, 0};
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t s = 0; s < sigmas.size(); ++s) {
                const Case* c = caseOf(i, s);
                const SmoothingParameters base = calmora::SuggestSettings(plainRule, c->estimate.combined, 0);
                const double plainPsnr = evaluator.Run({{c, base}})[0];
                double bestFactor = 1, bestPsnr = plainPsnr;
                for (int dir : {-1, 1}) {
                    for (int k = 1; k <= 10; ++k) {
                        const double f = std::pow(1.25, dir * k);
                        SmoothingParameters p = base;
                        p.amplitude = static_cast<float>(base.amplitude * f);
                        const double psnr = evaluator.Run({{c, p}})[0];
                        if (psnr <= bestPsnr && k > 1)
                            break;
                        if (psnr > bestPsnr) {
                            bestPsnr = psnr;
                            bestFactor = f;
                        }
                    }
                }
                const double gain = tunedPsnr(i, s) - c->noisyPsnr;
                std::printf("    %-8s %2.0f  detail %5.2f  best factor %5.2f  share %6.1f%% -> %5.1f%%\n",
                            c->image.c_str(), sigmas[s], c->estimate.detail, bestFactor,
                            100 * (plainPsnr - c->noisyPsnr) / gain, 100 * (bestPsnr - c->noisyPsnr) / gain);
                features.push_back({1.0, std::log(c->estimate.detail), std::log(c->estimate.combined)});
                logFactor.push_back(std::log(bestFactor));
            }
        // Normal equations of the three-term fit, solved by Cramer's rule.
        double m[3][3] = {}, r[3] = {};
        for (size_t k = 0; k < features.size(); ++k)
            for (int u = 0; u < 3; ++u) {
                r[u] += features[k][u] * logFactor[k];
                for (int v = 0; v < 3; ++v)
                    m[u][v] += features[k][u] * features[k][v];
            }
        auto det = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                   q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double d = det(m);
        for (int u = 0; u < 3; ++u) {
            double q[3][3];
            for (int a2 = 0; a2 < 3; ++a2)
                for (int b2 = 0; b2 < 3; ++b2)
                    q[a2][b2] = b2 == u ? r[a2] : m[a2][b2];
            rule.detailFit[u] = static_cast<float>(det(q) / d);
        }
        std::printf("  detail fit: log factor = %.4f %+.4f log detail %+.4f log sigma\n", rule.detailFit[0],
                    rule.detailFit[1], rule.detailFit[2]);
    }
    calmora::SuggestionRule fullAngles = rule;
    rule.finestAngle = kFinestAngle;
    std::printf("\nThe fitted rule as code:\n    {{\n");
    for (const calmora::SuggestionKnot& k : rule.knots)
        std::printf("        {%g, %.2ff, %d, %gf, %gf, %gf, %gf, %gf, %g},\n", k.sigma, k.strength, k.iterations,
                    k.sharpness, k.anisotropy, k.alpha, k.geometry, k.dl, k.da);
    std::printf("    }},\n    %.3ff,\n    {%.4ff, %.4ff, %.4ff},\n    %.1ff,\n", rule.strengthExponent,
                rule.detailFit[0], rule.detailFit[1], rule.detailFit[2], rule.finestAngle);
    bool ruleMatches = true;
    for (size_t i = 0; i < whole.size(); ++i)
        for (size_t s = 0; s < sigmas.size(); ++s) {
            const calmora::NoiseEstimate& e = caseOf(i, s)->estimate;
            const SmoothingParameters mine = calmora::SuggestSettings(rule, e.combined, e.detail);
            const SmoothingParameters coded = calmora::SuggestSettings(e);
            ruleMatches = ruleMatches && std::abs(mine.amplitude - coded.amplitude) <= 0.005f * mine.amplitude &&
                          mine.iterations == coded.iterations && std::abs(mine.dl - coded.dl) < 0.005f &&
                          std::abs(mine.da - coded.da) < 0.01f && std::abs(mine.alpha - coded.alpha) < 0.005f &&
                          std::abs(mine.sigma - coded.sigma) < 0.005f &&
                          std::abs(mine.sharpness - coded.sharpness) < 0.005f &&
                          std::abs(mine.anisotropy - coded.anisotropy) < 0.005f;
        }
    std::printf(
        "The rule in calmora/SuggestedSettings.cpp %s the fitted rule (the figures below are the fitted rule's)\n",
        ruleMatches ? "matches" : "DOES NOT MATCH");
    std::fflush(stdout);

    // 4. The suggestion from the estimated σ, against the tuned reference.
    std::printf("\nSuggested settings from the estimated sigma (share of the tuned gain over the noisy input;\n"
                "'sigma only' leaves the detail factor out, 'economy' also keeps dl at 0.8 or more, 'fine da' keeps\n"
                "the knots' own angular steps)\n");
    std::printf("%-10s %5s %7s %6s %7s %8s %7s %6s %10s %8s %8s  %s\n", "image", "sigma", "est", "detail", "noisy",
                "suggest", "tuned", "share", "sigma only", "economy", "fine da", "suggested options");
    calmora::SuggestionRule plainRule = rule;
    plainRule.detailFit = {0, 0, 0};
    std::vector<double> trainingShares, plainShares, economyShares, angleShares;
    double trainingMin = 1e9, plainMin = 1e9, economyMin = 1e9, angleMin = 1e9;
    std::vector<double> checkShares;
    for (size_t i = 0; i < whole.size(); ++i)
        for (size_t s = 0; s < sigmas.size(); ++s) {
            const Case* c = caseOf(i, s);
            const SmoothingParameters p = calmora::SuggestSettings(rule, c->estimate.combined, c->estimate.detail);
            const SmoothingParameters plain = calmora::SuggestSettings(plainRule, c->estimate.combined, 0);
            const SmoothingParameters full = calmora::SuggestSettings(fullAngles, c->estimate.combined,
                                                                      c->estimate.detail);
            const std::vector<double> psnr = evaluator.Run({{c, p}, {c, plain}, {c, Economy(p)}, {c, full}});
            const double gain = tunedPsnr(i, s) - c->noisyPsnr;
            const double share = (psnr[0] - c->noisyPsnr) / gain;
            const double plainShare = (psnr[1] - c->noisyPsnr) / gain;
            const double economyShare = (psnr[2] - c->noisyPsnr) / gain;
            const double angleShare = (psnr[3] - c->noisyPsnr) / gain;
            if (i < names.size()) {
                trainingShares.push_back(share);
                plainShares.push_back(plainShare);
                economyShares.push_back(economyShare);
                angleShares.push_back(angleShare);
                angleMin = std::min(angleMin, angleShare);
                trainingMin = std::min(trainingMin, share);
                plainMin = std::min(plainMin, plainShare);
                economyMin = std::min(economyMin, economyShare);
            } else {
                checkShares.push_back(share);
            }
            std::printf("%-10s %5.0f %7.2f %6.2f %7.2f %8.2f %7.2f %5.1f%% %9.1f%% %7.1f%% %7.1f%%  %s\n",
                        c->image.c_str(), sigmas[s], c->estimate.combined, c->estimate.detail, c->noisyPsnr, psnr[0],
                        tunedPsnr(i, s), 100 * share, 100 * plainShare, 100 * economyShare, 100 * angleShare,
                        calmora::OptionString(p).c_str());
        }
    std::printf("training: mean share %.1f %%, lowest %.1f %% (sigma only: mean %.1f %%, lowest %.1f %%; "
                "economy: mean %.1f %%, lowest %.1f %%; the knots' own da: mean %.1f %%, lowest %.1f %%)\n",
                100 * Mean(trainingShares), 100 * trainingMin, 100 * Mean(plainShares), 100 * plainMin,
                100 * Mean(economyShares), 100 * economyMin, 100 * Mean(angleShares), 100 * angleMin);
    std::printf("%s: share at sigma 5 %.1f %%, 10 %.1f %%, 20 %.1f %%, 30 %.1f %%, 40 %.1f %%\n", checkName.c_str(),
                100 * checkShares[0], 100 * checkShares[1], 100 * checkShares[2], 100 * checkShares[3],
                100 * checkShares[4]);
    RefinementStudy(evaluator, o.codedRule ? calmora::FittedSuggestionRule() : rule, cases, names.size(), sigmas,
                    tunedPsnr, o);

    if (o.camera)
        CameraStudy(evaluator, whole, names, checkName, o);

    std::printf("\nstudy: %ld worker runs, %.0f s of runs on %d threads, %.0f s elapsed\n", evaluator.Runs(),
                evaluator.Seconds(), o.threads, Now() - started);
    std::fflush(stdout);

    if (!o.skipTiming)
        TimeLargeRun(o.worker, whole.back(), o.threads, o.refinement);
    return 0;
}
