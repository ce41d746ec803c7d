// Noise estimate from the quietest tiles' diagonal detail (see the header for the idea).
#include "calmora/NoiseEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/KthSmallest.h"
#include "common/ParallelTasks.h"
#include "common/ProcessorCount.h"

namespace calmora {

namespace {

constexpr int kTile = 16;                // tile side in pixels
constexpr int kMaxTiles = 4096;          // tiles measured per channel at most (about)
constexpr int kCoarse = 4;               // block side of the coarse scale that measures the image's detail
constexpr int kMaxCoarseCells = 1 << 18; // coarse cells measured per channel at most (about)
constexpr double kQuantile = 0.15;       // which of the sorted tile estimates is taken
// The kQuantile quantile of the tile estimates over the σ of pure Gaussian noise, for kTile; a
// seeded 2000 × 2000 16-bit noise image (15 500 tiles) gave 0.9071; the flat-noise test holds it.
constexpr double kQuantileRatio = 0.9071;
constexpr double kMadToSigma = 1.0 / 0.6744897501960817; // median |N(0, 1)|
// Row or column detail above this many first-estimate σ marks a cell as structure.
constexpr double kStructureLimit = 2.0;
// Three scales tell noise from texture only where texture changes clearly unlike noise.
constexpr double kMinScaleRatio = 0.3;
// A tile whose usable cells are fewer than this share of its cells says too little.
constexpr double kMinUsableShare = 0.5;
// A brightness bin of the level function needs this many tiles.
constexpr size_t kMinBinTiles = 8;
// The level function counts as rising with brightness above this ratio (pure noise on the study's
// pictures reads 1.0 … 1.1; brightness-dependent noise 1.4 and more).
constexpr double kDependentRatio = 1.25;
// The image counts as JPEG-compressed above this blockiness (see NoiseEstimate::blockiness).
constexpr double kJpegBlockiness = 1.06;
// JPEG leaves the noise where a block kept its detail and flattens it elsewhere: its level
// function takes this quantile of each bin's tiles, as it is (the camera-noise study's choice).
constexpr double kCoarseQuantile = 0.7;
// Colour differences count as kept at half the resolution (JPEG's 4:2:0) below this share.
constexpr double kColourFinestKept = 0.4;
// Samples looked at for the brightness histogram and the block grid, per channel, about.
constexpr double kMaxSampledRows = 1024;

// Median of twice the detail (whole numbers for integer samples), as the detail, interpolated
// within the half-unit bin it falls in as for grouped data, so that light noise is not read in steps.
double GroupedMedian(std::vector<int32_t>& twice)
{
    const size_t n = twice.size();
    auto middle = twice.begin() + static_cast<ptrdiff_t>(n / 2);
    std::nth_element(twice.begin(), middle, twice.end());
    const int32_t m = *middle;
    size_t below = 0, equal = 0;
    for (int32_t v : twice) {
        below += v < m ? 1 : 0;
        equal += v == m ? 1 : 0;
    }
    if (equal == n)
        return 0.5 * m; // all alike, as in a flat clean area: no spread to interpolate
    // |d| = 0 has only the upper half of its bin.
    const double low = m == 0 ? 0 : m - 0.5;
    const double width = m == 0 ? 0.5 : 1.0;
    return 0.5 *
           (low + (0.5 * static_cast<double>(n) - static_cast<double>(below)) / static_cast<double>(equal) * width);
}

// Robust σ of the diagonal detail over the cells whose top-left corners lie in [x0, x1) × [y0, y1),
// on the image's own scale; negative when too few cells were usable. With limit > 0, cells whose
// row or column detail exceeds it are structure, not noise, and left out: for white noise the three
// details of a cell are independent, so this choice does not bias the diagonal one.
template <typename Sample>
double CellsSigma(const CImg& image, int c, int x0, int x1, int y0, int y1, int32_t top, double limit,
                  std::vector<int32_t>& twice)
{
    twice.clear();
    const int step = image.m_iChannels;
    const double twiceLimit = 2 * limit;
    for (int y = y0; y < y1; ++y) {
        const Sample* upper = reinterpret_cast<const Sample*>(image.Row(y)) + static_cast<size_t>(x0) * step + c;
        const Sample* lower = reinterpret_cast<const Sample*>(image.Row(y + 1)) + static_cast<size_t>(x0) * step + c;
        for (int x = x0; x < x1; ++x, upper += step, lower += step) {
            const int32_t a = upper[0], b = upper[step], d = lower[0], e = lower[step];
            if (std::min({a, b, d, e}) <= 0 || std::max({a, b, d, e}) >= top)
                continue; // clipped: the noise there is squeezed
            if (limit > 0 && (std::abs(a + b - d - e) > twiceLimit || std::abs(a - b + d - e) > twiceLimit))
                continue;
            twice.push_back(std::abs(a - b - d + e));
        }
    }
    const size_t cells = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0);
    if (twice.empty() || static_cast<double>(twice.size()) < kMinUsableShare * static_cast<double>(cells))
        return -1;
    return GroupedMedian(twice) * kMadToSigma;
}

// One tile's robust σ and its mean sample value, both on the image's own scale.
struct TileEstimate {
    double mean;
    double sigma;
};

// The estimates of every usable tile. Large images take every n-th tile in both directions, at
// most about kMaxTiles of them: the quantile needs no more, and the estimate stays a small part of
// a run's time.
template <typename Sample>
std::vector<TileEstimate> TileEstimates(const CImg& image, int c, int32_t top, double limit)
{
    std::vector<int32_t> details;
    std::vector<TileEstimate> tiles;
    const int tilesX = (image.m_iWidth - 1) / kTile, tilesY = (image.m_iHeight - 1) / kTile;
    const double share = static_cast<double>(tilesX) * tilesY / kMaxTiles;
    const int stride = share > 1 ? static_cast<int>(std::ceil(std::sqrt(share))) : 1;
    const int step = image.m_iChannels;
    for (int ty = stride / 2; ty < tilesY; ty += stride)
        for (int tx = stride / 2; tx < tilesX; tx += stride) {
            const double sigma = CellsSigma<Sample>(image, c, tx * kTile, (tx + 1) * kTile, ty * kTile,
                                                    (ty + 1) * kTile, top, limit, details);
            if (sigma < 0)
                continue;
            int64_t sum = 0;
            for (int y = ty * kTile; y < (ty + 1) * kTile; ++y) {
                const Sample* row = reinterpret_cast<const Sample*>(image.Row(y)) +
                                    static_cast<size_t>(tx) * kTile * step + c;
                for (int x = 0; x < kTile; ++x)
                    sum += row[x * step];
            }
            tiles.push_back({static_cast<double>(sum) / (kTile * kTile), sigma});
        }
    return tiles;
}

// The low quantile of the tile estimates, as σ, scaled so that pure noise reads true; negative
// when no tile was usable. `kept` (if given) receives the tiles of a result.
template <typename Sample>
double TilesSigma(const CImg& image, int c, int32_t top, double limit, std::vector<TileEstimate>* kept = nullptr)
{
    std::vector<TileEstimate> tiles = TileEstimates<Sample>(image, c, top, limit);
    if (tiles.empty())
        return -1;
    std::vector<double> sigmas;
    sigmas.reserve(tiles.size());
    for (const TileEstimate& t : tiles)
        sigmas.push_back(t.sigma);
    auto pick = sigmas.begin() + static_cast<ptrdiff_t>(kQuantile * static_cast<double>(sigmas.size() - 1));
    std::nth_element(sigmas.begin(), pick, sigmas.end());
    if (kept)
        *kept = std::move(tiles);
    return *pick / kQuantileRatio;
}

template <typename Sample>
double ChannelSigma(const CImg& image, int c, int32_t top, std::vector<TileEstimate>* tiles = nullptr)
{
    const int tilesX = (image.m_iWidth - 1) / kTile, tilesY = (image.m_iHeight - 1) / kTile;
    if (tilesX * tilesY < 4) {
        // Too small for tiles: the whole image is one.
        std::vector<int32_t> details;
        const double sigma = CellsSigma<Sample>(image, c, 0, image.m_iWidth - 1, 0, image.m_iHeight - 1, top, 0,
                                                details);
        return std::max(sigma, 0.0);
    }
    // A first estimate sets the bound on the row and column detail for the second.
    const double first = TilesSigma<Sample>(image, c, top, 0, tiles);
    if (first < 0)
        return 0; // all clipped: nothing varies that could be told from the range's ends
    if (first == 0)
        return 0;
    const double second = TilesSigma<Sample>(image, c, top, kStructureLimit * first, tiles);
    return second >= 0 ? second : first;
}

// The structure at a coarser scale: the row, column and diagonal detail of 2 × 2 cells of the
// kCoarse × kCoarse block means, as the σ of white noise that would give their median absolute
// value (the block means carry σ / kCoarse of the noise). Where the picture is smooth at that
// scale it is about the noise's σ; texture and edges raise it. 0 when the image has too few blocks.
template <typename Sample>
double CoarseSigma(const CImg& image, int c)
{
    const int bw = image.m_iWidth / kCoarse, bh = image.m_iHeight / kCoarse;
    if (bw < 2 || bh < 2)
        return 0;
    std::vector<double> means(static_cast<size_t>(bw) * bh, 0.0);
    const int step = image.m_iChannels;
    for (int y = 0; y < bh * kCoarse; ++y) {
        const Sample* row = reinterpret_cast<const Sample*>(image.Row(y)) + c;
        double* sums = &means[static_cast<size_t>(y / kCoarse) * bw];
        for (int bx = 0; bx < bw; ++bx, row += kCoarse * step) {
            int32_t sum = 0;
            for (int k = 0; k < kCoarse; ++k)
                sum += row[k * step];
            sums[bx] += sum;
        }
    }
    std::vector<double> details;
    details.reserve(3 * static_cast<size_t>(bw - 1) * (bh - 1));
    const double norm = 0.5 / (kCoarse * kCoarse);
    // Large images take every n-th cell in both directions, as the tiles do.
    const double share = static_cast<double>(bw - 1) * (bh - 1) / kMaxCoarseCells;
    const int stride = share > 1 ? static_cast<int>(std::ceil(std::sqrt(share))) : 1;
    for (int y = 0; y + 1 < bh; y += stride)
        for (int x = 0; x + 1 < bw; x += stride) {
            const double a = means[static_cast<size_t>(y) * bw + x], b = means[static_cast<size_t>(y) * bw + x + 1];
            const double d = means[static_cast<size_t>(y + 1) * bw + x],
                         e = means[static_cast<size_t>(y + 1) * bw + x + 1];
            details.push_back(std::abs(a + b - d - e) * norm);
            details.push_back(std::abs(a - b + d - e) * norm);
            details.push_back(std::abs(a - b - d + e) * norm);
        }
    auto middle = details.begin() + static_cast<ptrdiff_t>(details.size() / 2);
    std::nth_element(details.begin(), middle, details.end());
    return *middle * kMadToSigma * kCoarse;
}

// The median |diagonal detail| of 2 × 2 cells as σ, on each of three scales: the image, its 2 × 2
// and its 4 × 4 block means (as variances, in the image's units). False for images under 8 × 8.
template <typename Sample>
bool ScaleVariances(const CImg& image, int c, double (&variance)[3])
{
    int w = image.m_iWidth, h = image.m_iHeight;
    if (w < 8 || h < 8)
        return false;
    const int step = image.m_iChannels;
    std::vector<float> level(static_cast<size_t>(w / 2) * (h / 2));
    std::vector<float> details;
    details.reserve(level.size());
    auto median = [&details]() {
        const double sigma = KthSmallestNonNegative(details, details.size() / 2) * kMadToSigma;
        return sigma * sigma;
    };
    for (int y = 0; y + 1 < h; y += 2) {
        const Sample* upper = reinterpret_cast<const Sample*>(image.Row(y)) + c;
        const Sample* lower = reinterpret_cast<const Sample*>(image.Row(y + 1)) + c;
        for (int x = 0; x + 1 < w; x += 2) {
            const float a = upper[x * step], b = upper[(x + 1) * step], d = lower[x * step], e = lower[(x + 1) * step];
            details.push_back(0.5f * std::abs(a - b - d + e));
            level[static_cast<size_t>(y / 2) * (w / 2) + x / 2] = 0.25f * (a + b + d + e);
        }
    }
    variance[0] = median();
    for (int s = 1; s < 3; ++s) {
        const int nw = w / 2, nh = h / 2;
        details.clear();
        std::vector<float> next(static_cast<size_t>(nw / 2) * (nh / 2));
        for (int y = 0; y + 1 < nh; y += 2)
            for (int x = 0; x + 1 < nw; x += 2) {
                const float a = level[static_cast<size_t>(y) * nw + x], b = level[static_cast<size_t>(y) * nw + x + 1];
                const float d = level[static_cast<size_t>(y + 1) * nw + x],
                            e = level[static_cast<size_t>(y + 1) * nw + x + 1];
                details.push_back(0.5f * std::abs(a - b - d + e));
                next[static_cast<size_t>(y / 2) * (nw / 2) + x / 2] = 0.25f * (a + b + d + e);
            }
        variance[s] = median();
        level = std::move(next);
        w = nw;
        h = nh;
    }
    return true;
}

// Noise variance n and texture variance t at the finest scale with texture changing by the
// factor k from scale to scale: v0 = n + t, v1 = n / 4 + k t, v2 = n / 16 + k² t. Solved for
// n and k; false where the equations do not separate them (k not above ¼: the texture halves
// like noise, or no texture at all).
bool SeparateNoise(const double (&v)[3], double& noise, double& ratio)
{
    const double coarse = v[1] - v[0] / 4, coarser = v[2] - v[1] / 4;
    if (!(coarse > 0))
        return false;
    ratio = coarser / coarse;
    if (!(ratio > kMinScaleRatio) || !std::isfinite(ratio))
        return false;
    noise = std::max(0.0, v[0] - coarse / (ratio - 0.25));
    return true;
}

// Threads for the estimate's parts, at most `threads` (0: one per processor): small images are
// measured in less time than threads take to start.
int EstimateThreads(const CImg& image, int threads)
{
    constexpr int64_t kPixelsWorthThreads = 256 * 256;
    if (static_cast<int64_t>(image.m_iWidth) * image.m_iHeight < kPixelsWorthThreads)
        return 1;
    return threads > 0 ? threads : ProcessorCount();
}

// ---- the level function and the JPEG grid ----

// The level function of one channel from its tiles: the low quantile of each bin's tiles, times
// `toEightBit` (tile means and σ on a scale whose full-scale value is top).
std::array<float, kLevelBins> BinLevels(const std::vector<TileEstimate>& tiles, int32_t top, double toEightBit,
                                        double quantile = kQuantile, double quantileRatio = kQuantileRatio)
{
    std::array<std::vector<double>, kLevelBins> bins;
    const double width = (static_cast<double>(top) + 1) / kLevelBins;
    for (const TileEstimate& t : tiles)
        bins[static_cast<size_t>(std::clamp(static_cast<int>(t.mean / width), 0, kLevelBins - 1))].push_back(t.sigma);
    std::array<float, kLevelBins> levels{};
    for (int k = 0; k < kLevelBins; ++k) {
        std::vector<double>& b = bins[static_cast<size_t>(k)];
        if (b.size() < kMinBinTiles)
            continue;
        auto pick = b.begin() + static_cast<ptrdiff_t>(quantile * static_cast<double>(b.size() - 1));
        std::nth_element(b.begin(), pick, b.end());
        levels[static_cast<size_t>(k)] = static_cast<float>(*pick / quantileRatio * toEightBit);
    }
    return levels;
}

// How many samples of channel c fall in each brightness bin (every n-th row of large images).
template <typename Sample>
std::array<double, kLevelBins> BrightnessHistogram(const CImg& image, int c, int32_t top)
{
    std::array<double, kLevelBins> counts{};
    const double width = (static_cast<double>(top) + 1) / kLevelBins;
    const int stride = std::max(1, static_cast<int>(std::ceil(image.m_iHeight / kMaxSampledRows)));
    for (int y = 0; y < image.m_iHeight; y += stride) {
        const Sample* row = reinterpret_cast<const Sample*>(image.Row(y)) + c;
        for (int x = 0; x < image.m_iWidth; ++x)
            counts[static_cast<size_t>(
                std::clamp(static_cast<int>(row[x * image.m_iChannels] / width), 0, kLevelBins - 1))] += 1;
    }
    return counts;
}

// The fitted ratio of the level function (see NoiseEstimate::levelRatio) of one channel, from the
// bins at least twice its lowest σ away from the ends of the range, where clipping squeezes the
// noise; 1 with fewer than three such bins.
double LevelRatio(const std::array<float, kLevelBins>& levels, const std::array<double, kLevelBins>& counts)
{
    float lowest = 0;
    for (float l : levels)
        if (l > 0 && (lowest == 0 || l < lowest))
            lowest = l;
    double s0 = 0, s1 = 0, s2 = 0, t0 = 0, t1 = 0;
    int used = 0;
    for (int k = 0; k < kLevelBins; ++k) {
        const double centre = (k + 0.5) * 256.0 / kLevelBins;
        if (!(levels[static_cast<size_t>(k)] > 0) || centre < 2 * lowest || centre > 255 - 2 * lowest)
            continue;
        const double w = std::max(1.0, counts[static_cast<size_t>(k)]);
        const double v = static_cast<double>(levels[static_cast<size_t>(k)]) * levels[static_cast<size_t>(k)];
        s0 += w, s1 += w * centre, s2 += w * centre * centre, t0 += w * v, t1 += w * centre * v;
        ++used;
    }
    if (used < 3)
        return 1;
    const double det = s0 * s2 - s1 * s1;
    if (!(det > 0))
        return 1;
    const double slope = (s0 * t1 - s1 * t0) / det, offset = (t0 - slope * s1) / s0;
    const double low = offset + slope * 64, high = offset + slope * 192;
    const double floor = 0.01 * static_cast<double>(lowest) * lowest;
    return std::sqrt(std::max(high, floor) / std::max(low, floor));
}

// The 8 × 8 grid's blockiness of the first `channels` channels together (NoiseEstimate::blockiness).
template <typename Sample>
double Blockiness(const CImg& image, int channels)
{
    if (image.m_iWidth < 16 || image.m_iHeight < 16)
        return 0;
    double rows[8] = {}, columns[8] = {};
    const int step = image.m_iChannels;
    const int stride = std::max(1, static_cast<int>(std::ceil(image.m_iHeight / kMaxSampledRows)));
    for (int y = 0; y + 1 < image.m_iHeight; y += stride) {
        const Sample* row = reinterpret_cast<const Sample*>(image.Row(y));
        const Sample* below = reinterpret_cast<const Sample*>(image.Row(y + 1));
        for (int x = 0; x + 1 < image.m_iWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                // The diagonal detail of the 2 × 2 cell: JPEG removes it inside its blocks, not across them.
                const int32_t a = row[x * step + c], b = row[(x + 1) * step + c];
                const int32_t d = below[x * step + c], e = below[(x + 1) * step + c];
                const int32_t detail = std::abs(a - b - d + e);
                rows[x % 8] += detail;
                columns[y % 8] += detail;
            }
    }
    // With every n-th row, the columns' phases are not all seen alike: compare their means.
    auto ratio = [](double(&sums)[8], const double(&weights)[8]) {
        double mean[8];
        int strongest = 0;
        for (int p = 0; p < 8; ++p) {
            mean[p] = weights[p] > 0 ? sums[p] / weights[p] : 0;
            if (mean[p] > mean[strongest])
                strongest = p;
        }
        double others[7];
        int n = 0;
        for (int p = 0; p < 8; ++p)
            if (p != strongest)
                others[n++] = mean[p];
        std::sort(others, others + 7);
        return others[3] > 0 ? mean[strongest] / others[3] : 0.0;
    };
    double rowWeights[8], columnWeights[8] = {};
    for (int p = 0; p < 8; ++p)
        rowWeights[p] = 1;
    for (int y = 0; y + 1 < image.m_iHeight; y += stride)
        columnWeights[y % 8] += 1;
    bool seen = true;
    for (double w : columnWeights)
        seen = seen && w > 0;
    const double fromRows = ratio(rows, rowWeights);
    return seen ? std::min(fromRows, ratio(columns, columnWeights)) : fromRows;
}

// How much of the colour difference's finest scale is left: the median |diagonal detail| of R − G
// and B − G (which hold no brightness) over the same of their 2 × 2 block means, times ½ (1 for
// white noise). JPEG keeps colour at half the resolution (4:2:0), so its colour differences have
// next to no finest scale left. 1 for grey images and images under 16 × 16 pixels.
template <typename Sample>
double ColourFinestShare(const CImg& image, int channels)
{
    if (channels < 3 || image.m_iWidth < 16 || image.m_iHeight < 16)
        return 1;
    const int step = image.m_iChannels;
    const int stride = 2 * std::max(1, static_cast<int>(std::ceil(image.m_iHeight / kMaxSampledRows)));
    std::vector<int32_t> fine, coarse;
    for (int y = 0; y + 3 < image.m_iHeight; y += stride) {
        const Sample* rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = reinterpret_cast<const Sample*>(image.Row(y + k));
        for (int x = 0; x + 3 < image.m_iWidth; x += 4)
            for (int other : {0, 2}) {
                // d(i, j): the colour difference at (x + i, y + j).
                auto d = [&](int i, int j) {
                    const Sample* p = rows[j] + (x + i) * step;
                    return static_cast<int32_t>(p[other]) - static_cast<int32_t>(p[1]);
                };
                fine.push_back(std::abs(d(0, 0) - d(1, 0) - d(0, 1) + d(1, 1)));
                fine.push_back(std::abs(d(2, 2) - d(3, 2) - d(2, 3) + d(3, 3)));
                auto block = [&](int i, int j) { return d(i, j) + d(i + 1, j) + d(i, j + 1) + d(i + 1, j + 1); };
                coarse.push_back(std::abs(block(0, 0) - block(2, 0) - block(0, 2) + block(2, 2)));
            }
    }
    auto median = [](const std::vector<int32_t>& v) {
        return static_cast<double>(KthSmallestNonNegative(v, v.size() / 2));
    };
    if (fine.empty())
        return 1;
    // The block sums' detail is 2σ for white noise of σ, the samples' 1σ... times 2 each: 4 : 2.
    const double c = median(coarse);
    return c > 0 ? 2 * median(fine) / c : 1;
}

// The 2 × 2 block sums of an 8-bit image (full scale 4 × 255) or block means of a 16-bit one, as
// a 16-bit image.
template <typename Sample>
CImg BlockSums(const CImg& image, int channels, int32_t top)
{
    CImg half;
    half.Allocate(image.m_iWidth / 2, image.m_iHeight / 2, 2, channels);
    const int step = image.m_iChannels;
    const bool eight = sizeof(Sample) == 1;
    for (int y = 0; y < half.m_iHeight; ++y) {
        const Sample* upper = reinterpret_cast<const Sample*>(image.Row(2 * y));
        const Sample* lower = reinterpret_cast<const Sample*>(image.Row(2 * y + 1));
        auto* out = reinterpret_cast<uint16_t*>(half.Row(y));
        for (int x = 0; x < half.m_iWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const int32_t a = upper[2 * x * step + c], b = upper[(2 * x + 1) * step + c];
                const int32_t d = lower[2 * x * step + c], e = lower[(2 * x + 1) * step + c];
                const int32_t sum = eight ? a + b + d + e : (a + b + d + e + 2) / 4;
                // A block holding a clipped sample reads as clipped, so that the tiles leave it out.
                const int32_t lowest = std::min({a, b, d, e}), highest = std::max({a, b, d, e});
                out[x * channels + c] = static_cast<uint16_t>(lowest <= 0      ? 0
                                                              : highest >= top ? (eight ? 4 * top : top)
                                                                               : sum);
            }
    }
    return half;
}

// ---- the noise before JPEG, from its quantized coefficients ----
//
// JPEG stores each 8 × 8 block's cosine coefficients as whole multiples of a step per frequency
// (steps are whole numbers on the 0 … 255 scale) and decodes them exactly, up to rounding: the
// decoded image's coefficients sit on those multiples, which no other picture does (a finding of
// its own). Where a block's picture leaves a coefficient near zero, the noise alone decides whether
// it was rounded to zero: white noise of σ gives zero with probability erf(step / (2 √2 σ)). So the
// share of zeros at a frequency tells the σ the camera made, which the removal of the finest scale
// hides from the other measures. White noise reads alike at every frequency; the picture's own
// content only raises a reading, most at the low frequencies (texture) and unevenly, so each bin
// takes the readings that agree with the lowest (see GridLevels). Colour files are read on their
// brightness (Y of YCbCr), whose noise is that of the channels times kLumaNoise where they are
// alike and independent.
constexpr int kGridFrequencies = 63;     // every AC frequency, at 8 v + u − 1
constexpr size_t kMaxGridBlocks = 40000; // blocks measured at most (about)
constexpr size_t kMaxStepSamples = 4000; // coefficients per frequency that the step is found on
constexpr int kMaxGridStep = 64;         // the largest step looked for
// A step is read where this many coefficients of at least half of it lie within kStepTolerance
// of its multiples, and this share of them: the decoded samples' rounding moves a coefficient by
// a few tenths, a step of one more or one less by a whole unit or more.
constexpr size_t kMinStepCoefficients = 16;
constexpr double kStepTolerance = 0.75;
constexpr double kStepShare = 0.9;
// A JPEG file whose finest scale shows this share of its noise before compression or more is
// measured as one not compressed (on the camera-noise study's training pictures 0.9 did best: 1.0
// put two textured grey pictures at quality 95 on the other path, 0.85 a third at quality 75).
constexpr double kFinestKept = 0.9;
// The image counts as a JPEG file with this many frequencies' steps read (JPEG files read 37 … 63 of
// them, other pictures none).
constexpr int kJpegSteps = 16;
constexpr size_t kMinGridBinBlocks = 48; // blocks a brightness bin needs
// A frequency is read on the blocks with the fewest other frequencies kept, this share of them:
// picture content keeps more of them, and for noise alone the choice does not bias the reading.
constexpr double kGridQuietShare = 0.2;
// A reading needs this many of those blocks with the coefficient rounded to zero and as many without.
constexpr double kMinGridCount = 5;
constexpr double kLumaNoise = 0.6686; // √(0.299² + 0.587² + 0.114²)

struct GridBlock {
    double mean; // on the 0 … 255 scale
    std::array<float, kGridFrequencies> coefficients;
};

// The orthonormal 8 × 8 cosine coefficients of every n-th block (at most about kMaxGridBlocks),
// of the brightness for colour images; blocks holding a sample at the ends of the range are left out.
template <typename Sample>
std::vector<GridBlock> GridBlocks(const CImg& image, int channels, int32_t top)
{
    static const auto table = [] {
        std::array<std::array<double, 8>, 8> t{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                t[static_cast<size_t>(u)][static_cast<size_t>(x)] = (u == 0 ? std::sqrt(0.125) : 0.5) *
                                                                    std::cos((2 * x + 1) * u * 3.14159265358979323846 /
                                                                             16);
        return t;
    }();
    std::vector<GridBlock> blocks;
    const int bw = image.m_iWidth / 8, bh = image.m_iHeight / 8;
    const double share = static_cast<double>(bw) * bh / kMaxGridBlocks;
    const int stride = share > 1 ? static_cast<int>(std::ceil(std::sqrt(share))) : 1;
    const int step = image.m_iChannels;
    const double scale = 255.0 / top;
    const bool colour = channels >= 3;
    double f[8][8], rows[8][8];
    for (int by = 0; by < bh; by += stride)
        for (int bx = 0; bx < bw; bx += stride) {
            bool clipped = false;
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                const Sample* row = reinterpret_cast<const Sample*>(image.Row(8 * by + y)) +
                                    static_cast<size_t>(8 * bx) * step;
                for (int x = 0; x < 8; ++x) {
                    const Sample* p = row + x * step;
                    for (int c = 0; c < (colour ? 3 : 1); ++c)
                        clipped = clipped || p[c] <= 0 || p[c] >= top;
                    const double v = colour ? 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] : p[0];
                    f[y][x] = v * scale;
                    sum += f[y][x];
                }
            }
            if (clipped)
                continue;
            for (int y = 0; y < 8; ++y)
                for (int u = 0; u < 8; ++u) {
                    double t = 0;
                    for (int x = 0; x < 8; ++x)
                        t += table[static_cast<size_t>(u)][static_cast<size_t>(x)] * f[y][x];
                    rows[y][u] = t;
                }
            GridBlock block{sum / 64, {}};
            for (int v = 0; v < 8; ++v)
                for (int u = v == 0 ? 1 : 0; u < 8; ++u) {
                    double t = 0;
                    for (int y = 0; y < 8; ++y)
                        t += table[static_cast<size_t>(v)][static_cast<size_t>(y)] * rows[y][u];
                    block.coefficients[static_cast<size_t>(8 * v + u - 1)] = static_cast<float>(t);
                }
            blocks.push_back(block);
        }
    return blocks;
}

// The quantizer's step of one frequency: the largest whole step on whose multiples the
// coefficients sit; 0 where none does (steps of 1 and 2 cannot be told from rounding).
double GridStep(const std::vector<GridBlock>& blocks, int k)
{
    // The coefficients' sizes, sorted: each step's multiples are then counted by bisection.
    std::vector<double> sizes;
    const size_t every = std::max<size_t>(1, blocks.size() / kMaxStepSamples);
    for (size_t i = 0; i < blocks.size(); i += every)
        sizes.push_back(std::abs(blocks[i].coefficients[static_cast<size_t>(k)]));
    std::sort(sizes.begin(), sizes.end());
    auto below = [&sizes](double v) {
        return static_cast<size_t>(std::lower_bound(sizes.begin(), sizes.end(), v) - sizes.begin());
    };
    for (int q = kMaxGridStep; q >= 3; --q) {
        const size_t counted = sizes.size() - below(0.5 * q);
        if (counted < kMinStepCoefficients)
            continue;
        size_t on = 0;
        for (double m = q; m - kStepTolerance <= sizes.back(); m += q)
            on += below(m + kStepTolerance) - below(m - kStepTolerance);
        if (static_cast<double>(on) >= kStepShare * static_cast<double>(counted))
            return q;
    }
    return 0;
}

double InverseErf(double p)
{
    double lo = 0, hi = 6;
    for (int i = 0; i < 60; ++i) {
        const double m = 0.5 * (lo + hi);
        (std::erf(m) < p ? lo : hi) = m;
    }
    return 0.5 * (lo + hi);
}

struct GridReading {
    double sigma, spread; // σ and its relative standard error
};

// σ before JPEG by brightness bin on the 0 … 255 scale (0 where not measured), of the
// brightness for colour files, from the blocks and each frequency's step (0: not read).
std::array<float, kLevelBins> GridLevels(const std::vector<GridBlock>& blocks,
                                         const std::array<double, kGridFrequencies>& steps)
{
    std::array<float, kLevelBins> levels{};
    std::array<std::vector<const GridBlock*>, kLevelBins> bins;
    for (const GridBlock& b : blocks)
        bins[static_cast<size_t>(std::clamp(static_cast<int>(b.mean * kLevelBins / 256), 0, kLevelBins - 1))].push_back(
            &b);
    for (int bin = 0; bin < kLevelBins; ++bin) {
        const auto& members = bins[static_cast<size_t>(bin)];
        if (members.size() < kMinGridBinBlocks)
            continue;
        std::vector<GridReading> readings;
        // How many of each block's frequencies were kept: picture content keeps more of them.
        std::vector<int> kept(members.size(), 0);
        for (size_t i = 0; i < members.size(); ++i)
            for (size_t k = 0; k < steps.size(); ++k)
                kept[i] += steps[k] > 0 && std::abs(members[i]->coefficients[k]) >= 0.5 * steps[k];
        std::vector<int> others;
        for (size_t k = 0; k < steps.size(); ++k) {
            if (!(steps[k] > 0))
                continue;
            // The blocks quietest at the other frequencies (kGridQuietShare).
            auto keptHere = [&](size_t i) { return std::abs(members[i]->coefficients[k]) >= 0.5 * steps[k] ? 1 : 0; };
            others.clear();
            for (size_t i = 0; i < members.size(); ++i)
                others.push_back(kept[i] - keptHere(i));
            std::vector<int> sorted = others;
            auto at = sorted.begin() + static_cast<ptrdiff_t>(kGridQuietShare * static_cast<double>(sorted.size() - 1));
            std::nth_element(sorted.begin(), at, sorted.end());
            const int limit = *at;
            size_t zeros = 0, counted = 0;
            for (size_t i = 0; i < members.size(); ++i)
                if (others[i] <= limit) {
                    ++counted;
                    zeros += 1 - keptHere(i);
                }
            if (counted < kMinGridBinBlocks / 2)
                continue;
            const double n = static_cast<double>(counted), p = static_cast<double>(zeros) / n;
            if (p < 0.1 || p * n < kMinGridCount || (1 - p) * n < kMinGridCount)
                continue;
            const double z = InverseErf(p);
            // The binomial spread of the share, carried through σ = step / (2 √2 z).
            const double spread = std::sqrt(p * (1 - p) / n) * 0.5 * std::sqrt(3.14159265358979323846) *
                                  std::exp(z * z) / z;
            readings.push_back({0.5 * steps[k] / (std::sqrt(2.0) * z), spread});
        }
        if (readings.empty())
            continue;
        // The tightest upper bound on the noise: the lowest of the readings plus twice their error.
        // The readings that agree with it (within twice their own error) are the noise's; their
        // mean by precision is the bin's σ.
        double bound = std::numeric_limits<double>::max();
        for (const GridReading& r : readings)
            bound = std::min(bound, r.sigma * (1 + 2 * r.spread));
        double sum = 0, weights = 0;
        for (const GridReading& r : readings)
            if (r.sigma * (1 - 2 * r.spread) <= bound) {
                sum += r.sigma / (r.spread * r.spread);
                weights += 1 / (r.spread * r.spread);
            }
        const double sigma = sum / weights;
        double mean = 0;
        for (const GridBlock* b : members)
            mean += b->mean;
        mean /= static_cast<double>(members.size());
        // Within twice σ of the range's ends the noise was clipped before compression and reads low.
        if (mean < 2 * sigma || mean > 255 - 2 * sigma)
            continue;
        levels[static_cast<size_t>(bin)] = static_cast<float>(sigma);
    }
    return levels;
}

// The level function of every channel at one scale, its σ over the image's samples and its ratio.
struct LevelFunction {
    std::vector<std::array<float, kLevelBins>> levels;
    double sigma = 0, ratio = 0;
};

LevelFunction MakeLevelFunction(std::vector<std::array<float, kLevelBins>> levels,
                                const std::vector<std::array<double, kLevelBins>>& counts)
{
    LevelFunction f;
    NoiseEstimate view;
    view.levels = std::move(levels);
    double squares = 0;
    size_t measured = 0;
    for (size_t c = 0; c < view.levels.size(); ++c) {
        if (std::none_of(view.levels[c].begin(), view.levels[c].end(), [](float l) { return l > 0; }))
            continue; // nothing measured in this channel: it says nothing about the others
        ++measured;
        double samples = 0, sum = 0;
        for (int k = 0; k < kLevelBins; ++k) {
            const float sigma = LevelAt(view, static_cast<int>(c), (k + 0.5f) * 256.0f / kLevelBins);
            sum += counts[c][static_cast<size_t>(k)] * sigma * sigma;
            samples += counts[c][static_cast<size_t>(k)];
        }
        squares += samples > 0 ? sum / samples : 0;
        f.ratio += LevelRatio(view.levels[c], counts[c]);
    }
    const double n = static_cast<double>(std::max<size_t>(1, measured));
    f.sigma = std::sqrt(squares / n);
    f.ratio = measured > 0 ? f.ratio / n : 1;
    f.levels = std::move(view.levels);
    return f;
}

// What the level function and the JPEG finding measure of the whole image: measured side by side
// with the channels' own figures (LevelTasks), the block sums' tiles after them (HalfTileTasks).
struct LevelMeasures {
    double blockiness = 0, colourFinestShare = 1;
    CImg half;                                          // the 2 × 2 block sums, of images of 64 × 64 or more
    std::vector<std::array<double, kLevelBins>> counts; // each channel's brightness histogram
    std::vector<std::vector<TileEstimate>> halfTiles;   // each channel's tiles of the block sums
    std::vector<GridBlock> blocks;                      // the 8 × 8 blocks' cosine coefficients
    std::array<double, kGridFrequencies> steps{};       // each frequency's quantizer step (0: none read)
};

bool LargeEnoughForLevels(const CImg& image) { return image.m_iWidth >= 64 && image.m_iHeight >= 64; }

void LevelTasks(const CImg& image, int channels, int maxValue, LevelMeasures& m,
                std::vector<std::function<void()>>& tasks)
{
    const bool eight = image.m_iBytesPerSample == 1;
    m.counts.resize(static_cast<size_t>(channels));
    tasks.push_back([&image, &m, channels, eight] {
        m.blockiness = eight ? Blockiness<uint8_t>(image, channels) : Blockiness<uint16_t>(image, channels);
    });
    tasks.push_back([&image, &m, channels, eight] {
        m.colourFinestShare = eight ? ColourFinestShare<uint8_t>(image, channels)
                                    : ColourFinestShare<uint16_t>(image, channels);
    });
    if (LargeEnoughForLevels(image)) {
        tasks.push_back([&image, &m, channels, maxValue, eight] {
            m.half = eight ? BlockSums<uint8_t>(image, channels, maxValue)
                           : BlockSums<uint16_t>(image, channels, maxValue);
        });
        tasks.push_back([&image, &m, channels, maxValue, eight] {
            m.blocks = eight ? GridBlocks<uint8_t>(image, channels, maxValue)
                             : GridBlocks<uint16_t>(image, channels, maxValue);
        });
    }
    for (int c = 0; c < channels; ++c)
        tasks.push_back([&image, &m, c, maxValue, eight] {
            m.counts[static_cast<size_t>(c)] = eight ? BrightnessHistogram<uint8_t>(image, c, maxValue)
                                                     : BrightnessHistogram<uint16_t>(image, c, maxValue);
        });
}

void HalfTileTasks(const CImg& image, int channels, int maxValue, LevelMeasures& m,
                   std::vector<std::function<void()>>& tasks)
{
    if (!LargeEnoughForLevels(image))
        return;
    m.halfTiles.resize(static_cast<size_t>(channels));
    const int32_t top = image.m_iBytesPerSample == 1 ? 4 * maxValue : maxValue;
    for (int c = 0; c < channels; ++c)
        tasks.push_back([&m, c, top] { ChannelSigma<uint16_t>(m.half, c, top, &m.halfTiles[static_cast<size_t>(c)]); });
}

// The quantizer's step of each frequency, from the blocks' coefficients.
void StepTasks(LevelMeasures& m, std::vector<std::function<void()>>& tasks)
{
    if (m.blocks.empty())
        return;
    for (int k = 0; k < kGridFrequencies; ++k)
        tasks.push_back([&m, k] { m.steps[static_cast<size_t>(k)] = GridStep(m.blocks, k); });
}

// Adds the level function, its ratio and the JPEG finding to an estimate whose channels are done;
// `fineTiles` are each channel's tiles at the finest scale.
void AddLevelFunction(const CImg& image, int channels, int maxValue,
                      const std::vector<std::vector<TileEstimate>>& fineTiles, const LevelMeasures& measures,
                      NoiseEstimate& estimate)
{
    const bool eight = image.m_iBytesPerSample == 1;
    estimate.blockiness = static_cast<float>(measures.blockiness);
    const bool large = LargeEnoughForLevels(image);
    estimate.colourFinestShare = static_cast<float>(measures.colourFinestShare);
    for (double step : measures.steps)
        estimate.jpegSteps += step > 0 ? 1 : 0;
    estimate.jpegFile = (estimate.blockiness > kJpegBlockiness || estimate.colourFinestShare < kColourFinestKept ||
                         estimate.jpegSteps >= kJpegSteps) &&
                        large;
    const double toEightBit = 255.0 / maxValue;
    const std::vector<std::array<double, kLevelBins>>& counts = measures.counts;
    std::vector<std::array<float, kLevelBins>> fine, coarse, coarseUpper;
    for (int c = 0; c < channels; ++c) {
        fine.push_back(BinLevels(fineTiles[static_cast<size_t>(c)], maxValue, toEightBit));
        if (large) {
            // White noise of σ gives the block sums 2σ (block means σ / 2): σ is half the sums'.
            const std::vector<TileEstimate>& tiles = measures.halfTiles[static_cast<size_t>(c)];
            const int32_t top = eight ? 4 * maxValue : maxValue;
            const double scale = eight ? 0.5 * toEightBit : 2 * toEightBit;
            coarse.push_back(BinLevels(tiles, top, scale));
            // The quiet tiles read JPEG's noise too low (see kCoarseQuantile).
            coarseUpper.push_back(BinLevels(tiles, top, scale, kCoarseQuantile, 1.0));
        }
    }
    LevelFunction f = MakeLevelFunction(std::move(fine), counts);
    if (large) {
        LevelFunction g = MakeLevelFunction(std::move(coarse), counts);
        estimate.finestShare = g.sigma > 0 ? static_cast<float>(f.sigma / g.sigma) : 1.0f;
        if (estimate.jpegFile) {
            // The noise before JPEG where its steps can be read, else what the block means kept of it.
            std::array<float, kLevelBins> grid = GridLevels(measures.blocks, measures.steps);
            const bool read = std::any_of(grid.begin(), grid.end(), [](float l) { return l > 0; });
            if (read && channels >= 3)
                for (float& l : grid)
                    l = static_cast<float>(l / kLumaNoise);
            LevelFunction before = read ? MakeLevelFunction(std::vector<std::array<float, kLevelBins>>(
                                                                static_cast<size_t>(channels), grid),
                                                            counts)
                                        : MakeLevelFunction(std::move(coarseUpper), counts);
            // Light compression of strong noise leaves (nearly) all of it at the finest scale, whose
            // level function then measures it as it is: such a file is taken as one not compressed.
            if (f.sigma < kFinestKept * before.sigma) {
                estimate.jpeg = true;
                estimate.jpegGrid = read;
                f = std::move(before);
            }
        }
    }
    estimate.levels = std::move(f.levels);
    estimate.levelSigma = static_cast<float>(f.sigma);
    estimate.levelRatio = static_cast<float>(f.ratio);
    estimate.brightnessDependent = estimate.levelRatio > kDependentRatio;
}

} // namespace

NoiseEstimate EstimateNoise(const CImg& image, int channels, int maxValue, int threads)
{
    if (image.m_iWidth < 2 || image.m_iHeight < 2)
        throw Exception(StringPrintf("Noise estimate: the image is %i x %i pixels; at least 2 x 2 are needed",
                                     image.m_iWidth, image.m_iHeight));
    if (image.m_iBytesPerSample != 1 && image.m_iBytesPerSample != 2)
        throw Exception(StringPrintf("Noise estimate: %i bytes per sample are not supported", image.m_iBytesPerSample));
    if (channels < 0)
        channels = image.m_iChannels;
    if (channels < 1 || channels > image.m_iChannels)
        throw Exception(
            StringPrintf("Noise estimate: %i channels asked of an image with %i", channels, image.m_iChannels));
    if (maxValue < 0)
        maxValue = image.m_iBytesPerSample == 1 ? 255 : 65535;
    if (maxValue < 1 || maxValue > (image.m_iBytesPerSample == 1 ? 255 : 65535))
        throw Exception(StringPrintf("Noise estimate: full-scale value %i does not fit the samples", maxValue));

    const double toEightBit = 255.0 / maxValue;
    // Each channel's figures and the level function's measures are taken side by side, then
    // combined in the channels' order.
    struct ChannelFigures {
        double sigma = 0, coarse = 0;
        std::vector<TileEstimate> tiles;
        bool scales = false;
        double variances[3] = {};
    };
    std::vector<ChannelFigures> figures(static_cast<size_t>(channels));
    const bool eight = image.m_iBytesPerSample == 1;
    std::vector<std::function<void()>> tasks;
    for (int c = 0; c < channels; ++c) {
        ChannelFigures& f = figures[static_cast<size_t>(c)];
        tasks.push_back([&image, &f, c, maxValue, eight] {
            f.sigma = eight ? ChannelSigma<uint8_t>(image, c, maxValue, &f.tiles)
                            : ChannelSigma<uint16_t>(image, c, maxValue, &f.tiles);
        });
        tasks.push_back([&image, &f, c, eight] {
            f.coarse = eight ? CoarseSigma<uint8_t>(image, c) : CoarseSigma<uint16_t>(image, c);
        });
        tasks.push_back([&image, &f, c, eight] {
            f.scales = eight ? ScaleVariances<uint8_t>(image, c, f.variances)
                             : ScaleVariances<uint16_t>(image, c, f.variances);
        });
    }
    LevelMeasures measures;
    LevelTasks(image, channels, maxValue, measures, tasks);
    const int used = EstimateThreads(image, threads);
    RunTasks(tasks, used);
    tasks.clear();
    HalfTileTasks(image, channels, maxValue, measures, tasks);
    StepTasks(measures, tasks);
    RunTasks(tasks, used);

    NoiseEstimate estimate;
    double sumSquares = 0, coarseSquares = 0, scaleSquares = 0, ratios = 0;
    std::vector<std::vector<TileEstimate>> fineTiles;
    bool separated = true;
    for (ChannelFigures& f : figures) {
        fineTiles.push_back(std::move(f.tiles));
        estimate.channels.push_back(static_cast<float>(f.sigma * toEightBit));
        sumSquares += f.sigma * f.sigma;
        coarseSquares += f.coarse * f.coarse;
        double noise = 0, ratio = 0;
        if (separated && f.scales && SeparateNoise(f.variances, noise, ratio)) {
            scaleSquares += noise;
            ratios += ratio;
        } else {
            separated = false;
        }
    }
    if (separated) {
        estimate.scaleSigma = static_cast<float>(std::sqrt(scaleSquares / channels) * toEightBit);
        estimate.scaleRatio = static_cast<float>(ratios / channels);
    }
    estimate.combined = static_cast<float>(std::sqrt(sumSquares / channels) * toEightBit);
    if (sumSquares > 0 && coarseSquares > 0)
        estimate.detail = static_cast<float>(std::sqrt(coarseSquares / sumSquares));
    AddLevelFunction(image, channels, maxValue, fineTiles, measures, estimate);
    return estimate;
}

float LevelAt(const NoiseEstimate& estimate, int channel, float value)
{
    if (channel < 0 || static_cast<size_t>(channel) >= estimate.levels.size())
        return 0;
    const std::array<float, kLevelBins>& levels = estimate.levels[static_cast<size_t>(channel)];
    // The measured bins' centres and variances; between two of them linear in σ².
    int below = -1, above = -1;
    const float width = 256.0f / kLevelBins;
    for (int k = 0; k < kLevelBins; ++k) {
        if (!(levels[static_cast<size_t>(k)] > 0))
            continue;
        const float centre = (k + 0.5f) * width;
        if (centre <= value)
            below = k;
        else if (above < 0)
            above = k;
    }
    if (below < 0 && above < 0)
        return 0;
    if (below < 0 || above < 0)
        return levels[static_cast<size_t>(below < 0 ? above : below)];
    const float lo = levels[static_cast<size_t>(below)], hi = levels[static_cast<size_t>(above)];
    const float t = (value - (below + 0.5f) * width) / ((above - below) * width);
    return std::sqrt(lo * lo + (hi * hi - lo * lo) * t);
}

} // namespace calmora
