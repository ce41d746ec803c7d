// Noise estimate from the quietest tiles' diagonal detail (see the header for the idea).
#include "calmora/NoiseEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/Exception.h"
#include "common/Helpers.h"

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

// The low quantile of the tile estimates, as σ; negative when no tile was usable.
// Large images take every n-th tile in both directions, at most about kMaxTiles of them: the
// quantile needs no more, and the estimate stays a small part of a run's time.
template <typename Sample>
double TilesSigma(const CImg& image, int c, int32_t top, double limit)
{
    std::vector<int32_t> details;
    std::vector<double> tiles;
    const int tilesX = (image.m_iWidth - 1) / kTile, tilesY = (image.m_iHeight - 1) / kTile;
    const double share = static_cast<double>(tilesX) * tilesY / kMaxTiles;
    const int stride = share > 1 ? static_cast<int>(std::ceil(std::sqrt(share))) : 1;
    for (int ty = stride / 2; ty < tilesY; ty += stride)
        for (int tx = stride / 2; tx < tilesX; tx += stride) {
            const double sigma = CellsSigma<Sample>(image, c, tx * kTile, (tx + 1) * kTile, ty * kTile,
                                                    (ty + 1) * kTile, top, limit, details);
            if (sigma >= 0)
                tiles.push_back(sigma);
        }
    if (tiles.empty())
        return -1;
    auto pick = tiles.begin() + static_cast<ptrdiff_t>(kQuantile * static_cast<double>(tiles.size() - 1));
    std::nth_element(tiles.begin(), pick, tiles.end());
    return *pick / kQuantileRatio;
}

template <typename Sample>
double ChannelSigma(const CImg& image, int c, int32_t top)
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
    const double first = TilesSigma<Sample>(image, c, top, 0);
    if (first < 0)
        return 0; // all clipped: nothing varies that could be told from the range's ends
    if (first == 0)
        return 0;
    const double second = TilesSigma<Sample>(image, c, top, kStructureLimit * first);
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
        auto middle = details.begin() + static_cast<ptrdiff_t>(details.size() / 2);
        std::nth_element(details.begin(), middle, details.end());
        const double sigma = *middle * kMadToSigma;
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

} // namespace

NoiseEstimate EstimateNoise(const CImg& image, int channels, int maxValue)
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
    NoiseEstimate estimate;
    double sumSquares = 0, coarseSquares = 0, scaleSquares = 0, ratios = 0;
    bool separated = true;
    for (int c = 0; c < channels; ++c) {
        const bool eight = image.m_iBytesPerSample == 1;
        const double sigma = eight ? ChannelSigma<uint8_t>(image, c, maxValue)
                                   : ChannelSigma<uint16_t>(image, c, maxValue);
        const double coarse = eight ? CoarseSigma<uint8_t>(image, c) : CoarseSigma<uint16_t>(image, c);
        estimate.channels.push_back(static_cast<float>(sigma * toEightBit));
        sumSquares += sigma * sigma;
        coarseSquares += coarse * coarse;
        double variances[3], noise = 0, ratio = 0;
        if (separated &&
            (eight ? ScaleVariances<uint8_t>(image, c, variances) : ScaleVariances<uint16_t>(image, c, variances)) &&
            SeparateNoise(variances, noise, ratio)) {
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
    return estimate;
}

} // namespace calmora
