#include "calmora/AngleBands.h"

#include <algorithm>
#include <cmath>

namespace calmora {

int CurveReach(const CurveSettings& curve, float largestTensorNorm, int blockRows)
{
    if (!(curve.s > 0.0f && curve.gauss_prec > 0.0f))
        return 3; // curves of length 0: a pixel reads itself alone
    if (!std::isfinite(largestTensorNorm) || !(curve.dl > 0.0f))
        return kUnboundedReach;
    // n = |T·v| + 1e-5 rounded; |T·v|² ≤ T11² + 2·T12² + T22².
    const double nMax = std::sqrt(static_cast<double>(largestTensorNorm)) * (1.0 + 1e-4) + 2e-5;
    // Every step adds at least dl · n0 / nMax to the length (dl without alt_amplitude, as n0 ≤ nMax),
    // and the curve stops once the length reaches n0 · s · gauss_prec.
    const double steps = static_cast<double>(curve.s) * curve.gauss_prec * nMax / curve.dl + 1.0;
    // The single-precision length falls short of the exact sum by at most about one rounding per
    // step: allow for as much more.
    const double rounding = 1.0 + steps * 0x1p-22;
    if (!(rounding < 1.25))
        return kUnboundedReach;
    // A step moves the position by its length, and by up to a rounding of the position itself.
    const double positionRounding = std::ldexp(static_cast<double>(std::max(blockRows, 1)), -23);
    const double travel = steps * (curve.dl * (1.0 + 1e-5) + positionRounding) * rounding * 1.01;
    // Lookups read the rows next to the position, and a Runge-Kutta step half a step further.
    const double reach = std::ceil(travel + 0.5 * curve.dl + 3.0);
    return reach < kUnboundedReach ? static_cast<int>(reach) : kUnboundedReach;
}

size_t BandFloats(const AngleBand& band, const BandRowFloats& rows)
{
    auto aligned = [](size_t n) { return (n + kBandPartAlignment - 1) / kBandPartAlignment * kBandPartAlignment; };
    const size_t sum = static_cast<size_t>(band.end - band.first) * rows.sum;
    const size_t field = static_cast<size_t>(band.windowEnd - band.windowFirst) * rows.field;
    return aligned(sum) + 2 * aligned(field);
}

namespace {

std::vector<AngleBand> Bands(int innerTop, int innerHeight, int outerHeight, int reach, int count)
{
    std::vector<AngleBand> bands(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        AngleBand& b = bands[static_cast<size_t>(j)];
        b.first = innerTop + static_cast<int>(static_cast<long long>(innerHeight) * j / count);
        b.end = innerTop + static_cast<int>(static_cast<long long>(innerHeight) * (j + 1) / count);
        // The first band counts the rows above the inner ones, the last those below.
        b.countedFirst = j == 0 ? 0 : b.first;
        b.countedEnd = j == count - 1 ? outerHeight : b.end;
        b.windowFirst = std::min(b.countedFirst, std::max(0, b.first - std::min(reach, outerHeight)));
        b.windowEnd = std::max(b.countedEnd, std::min(outerHeight, b.end + std::min(reach, outerHeight)));
    }
    for (int j = 0; j < count; ++j) {
        AngleBand& b = bands[static_cast<size_t>(j)];
        b.heldFirst = j + 1 < count ? std::max(b.first, bands[static_cast<size_t>(j + 1)].windowFirst) : b.end;
    }
    return bands;
}

size_t LargestNeed(const std::vector<AngleBand>& bands, const BandRowFloats& rows)
{
    size_t need = 0;
    for (const AngleBand& b : bands)
        need = std::max(need, BandFloats(b, rows));
    return need;
}

} // namespace

size_t LeastBandArena(int innerTop, int innerHeight, int outerHeight, int reach, const BandRowFloats& rows,
                      int minBandRows)
{
    const int least = std::max({reach, minBandRows, 1});
    const int count = std::max(1, innerHeight / least);
    return LargestNeed(Bands(innerTop, innerHeight, outerHeight, reach, count), rows);
}

std::vector<AngleBand> LayOutAngleBands(int innerTop, int innerHeight, int outerHeight, int reach,
                                        const BandRowFloats& rows, size_t arenaFloats, int minBandRows, int maxBandRows)
{
    if (maxBandRows > 0) {
        const int least = std::max(1, reach);
        const int height = std::max(maxBandRows, least);
        const int count = std::max(1, std::min((innerHeight + height - 1) / height, innerHeight / least));
        return Bands(innerTop, innerHeight, outerHeight, reach, count);
    }
    const int least = std::max({reach, minBandRows, 1});
    for (int count = 1; count == 1 || innerHeight / count >= least; ++count) {
        std::vector<AngleBand> bands = Bands(innerTop, innerHeight, outerHeight, reach, count);
        if (LargestNeed(bands, rows) <= arenaFloats)
            return bands;
    }
    return Bands(innerTop, innerHeight, outerHeight, reach, 1);
}

} // namespace calmora
