// The angle loop of a block, a band of rows at a time. A curve starting on a row reaches only so
// many rows up or down, so the bands' sums and step fields need only their own rows and the rows
// around them that their curves can reach, not the whole block: a large block's angle loop then
// works in a fraction of the memory, with the same result.
#pragma once

#include <cstddef>
#include <vector>

#include "calmora/PreparedSmoothing.h"

namespace calmora {

// Rows of the block, [first, end) each.
struct AngleBand {
    int first = 0, end = 0;               // the rows integrated: part of the block's inner rows
    int windowFirst = 0, windowEnd = 0;   // the rows whose image and field its curves can read
    int countedFirst = 0, countedEnd = 0; // the rows whose progress steps it counts
    // The rows of this band that the next band's curves still read, kept aside until that band is
    // done: [heldFirst, end).
    int heldFirst = 0;
};

inline constexpr int kUnboundedReach = 1 << 28;

// How many rows above or below its starting row a curve, and the lookups along it, can read in a
// block of blockRows rows whose diffusion tensors satisfy T11² + 2·T12² + T22² ≤ largestTensorNorm:
// each step is shorter than dl (plus a rounding of the position), and a curve ends within
// s · gauss_prec · nMax / dl steps, nMax bounding the field's n. kUnboundedReach when no useful
// bound holds (a norm that is not finite, or so many tiny steps that their rounding could lengthen
// a curve by much).
int CurveReach(const CurveSettings& curve, float largestTensorNorm, int blockRows);

// The block's float counts per row of the sum (K channels) and of a step field (4 channels).
struct BandRowFloats {
    size_t sum = 0, field = 0;
};

// Floats a band needs: its sum rows and two fields over its window (one integrated, the next
// angle's being written), each part rounded up to kBandPartAlignment floats.
inline constexpr size_t kBandPartAlignment = 16;
size_t BandFloats(const AngleBand& band, const BandRowFloats& rows);

// The least arena in which the layout below still finds bands for these figures: the need of
// the most bands it allows (a single band's when the block is too short for two).
size_t LeastBandArena(int innerTop, int innerHeight, int outerHeight, int reach, const BandRowFloats& rows,
                      int minBandRows);

// The bands of one block: its inner rows [innerTop, innerTop + innerHeight) of outerHeight rows,
// curves reaching `reach` rows. The fewest bands whose needs fit in arenaFloats, each of at least
// max(reach, minBandRows) rows (so that only the next band reads a band's rows); one band over the
// whole block when no such layout exists. maxBandRows > 0 caps the band height instead (tests).
std::vector<AngleBand> LayOutAngleBands(int innerTop, int innerHeight, int outerHeight, int reach,
                                        const BandRowFloats& rows, size_t arenaFloats, int minBandRows,
                                        int maxBandRows = 0);

} // namespace calmora
