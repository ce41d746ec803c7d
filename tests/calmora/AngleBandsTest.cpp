// The angle loop's bands of rows: how far curves reach, and the layout of a block's bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "calmora/AngleBands.h"

namespace calmora {
namespace {

CurveSettings Curve(float amplitude, float gaussPrec, float dl)
{
    CurveSettings c;
    c.s = AmplitudeScale(amplitude);
    c.gauss_prec = gaussPrec;
    c.dl = dl;
    return c;
}

TEST(AngleBands, CurveReach)
{
    // The defaults, where flat areas give |T| = 2: about s · gauss_prec · 2 rows, a few more for
    // the lookups; less with weaker tensors; none without a curve; no bound when the tensors are
    // not finite or the steps so many that their roundings add up.
    const CurveSettings defaults = Curve(60.0f, 2.0f, 0.8f);
    const int flat = CurveReach(defaults, 4.0f, 1000);
    EXPECT_GE(flat, 45);
    EXPECT_LE(flat, 52);
    EXPECT_LT(CurveReach(defaults, 0.25f, 1000), flat / 2 + 5);
    EXPECT_LE(CurveReach(Curve(0.0f, 2.0f, 0.8f), 4.0f, 1000), 3);
    EXPECT_LE(CurveReach(Curve(60.0f, 0.0f, 0.8f), 4.0f, 1000), 3);
    EXPECT_EQ(CurveReach(defaults, std::numeric_limits<float>::infinity(), 1000), kUnboundedReach);
    EXPECT_EQ(CurveReach(Curve(60.0f, 2.0f, 1e-6f), 4.0f, 1000), kUnboundedReach);
    // Tiny steps reach no farther than long ones; a tall block's positions round more coarsely.
    EXPECT_LE(std::abs(CurveReach(Curve(60.0f, 2.0f, 0.01f), 4.0f, 1000) - flat), 2);
    EXPECT_GT(CurveReach(defaults, 4.0f, 5000000), flat);
}

// Every layout covers the inner rows once, counts every row of the block once, gives each band a
// window of every row its curves reach (within the block), holds back exactly the rows the next
// band reads, and fits its needs into the arena unless it is a single band.
TEST(AngleBands, LayoutsCoverTheBlockAndFitTheArena)
{
    struct Case {
        int innerTop, innerHeight, outerHeight, reach;
        size_t arenaRows; // the arena in rows of four floats per pixel
        int maxBandRows;
        size_t expectedBands; // 0: not checked
    } const cases[] = {
        {43, 833, 919, 49, 919, 0, 4},   // a middle block of the 24-megapixel photograph
        {0, 833, 876, 49, 876, 0, 0},    // the first block
        {0, 400, 400, 49, 400, 0, 1},    // a small image: one band
        {0, 2000, 2000, 15, 2000, 0, 0}, // short curves
        {20, 200, 240, 30, 240, 1, 6},   // the narrowest bands the curves allow
        {0, 100, 100, 300, 100, 1, 1},   // curves longer than the block
    };
    const size_t width = 10;
    const BandRowFloats rows{4 * width, 4 * width};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << c.innerTop << "+" << c.innerHeight << " of " << c.outerHeight
                                        << ", reach " << c.reach);
        const size_t arena = c.arenaRows * rows.sum;
        const auto bands = LayOutAngleBands(c.innerTop, c.innerHeight, c.outerHeight, c.reach, rows, arena, 128,
                                            c.maxBandRows);
        ASSERT_FALSE(bands.empty());
        if (c.expectedBands > 0) {
            EXPECT_EQ(bands.size(), c.expectedBands);
        }
        EXPECT_EQ(bands.front().first, c.innerTop);
        EXPECT_EQ(bands.back().end, c.innerTop + c.innerHeight);
        EXPECT_EQ(bands.front().countedFirst, 0);
        EXPECT_EQ(bands.back().countedEnd, c.outerHeight);
        for (size_t j = 0; j < bands.size(); ++j) {
            const AngleBand& b = bands[j];
            EXPECT_LT(b.first, b.end);
            if (j > 0) {
                EXPECT_EQ(b.first, bands[j - 1].end);
                EXPECT_EQ(b.countedFirst, bands[j - 1].countedEnd);
            }
            EXPECT_LE(b.windowFirst, std::max(0, b.first - c.reach));
            EXPECT_GE(b.windowEnd, std::min(c.outerHeight, b.end + c.reach));
            EXPECT_LE(b.windowFirst, b.countedFirst);
            EXPECT_GE(b.windowEnd, b.countedEnd);
            EXPECT_GE(b.windowFirst, 0);
            EXPECT_LE(b.windowEnd, c.outerHeight);
            if (j + 1 < bands.size()) {
                // Only the next band reads this band's rows, and only its last ones.
                EXPECT_EQ(b.heldFirst, bands[j + 1].windowFirst);
                EXPECT_GE(b.heldFirst, b.first);
                if (j + 2 < bands.size()) {
                    EXPECT_GE(bands[j + 2].windowFirst, b.end);
                }
            } else {
                EXPECT_EQ(b.heldFirst, b.end);
            }
            if (bands.size() > 1 && c.maxBandRows == 0) {
                EXPECT_LE(BandFloats(b, rows), arena);
            }
        }
    }
}

// The least arena still lets the layout cut a tall block into bands of at least the minimum rows,
// and fits them; in any less the block takes a single band. A block too short for two bands
// needs a single band's floats.
TEST(AngleBands, TheLeastArenaStillFitsBands)
{
    const struct {
        int innerTop, innerHeight, outerHeight, reach;
        bool bands;
    } cases[] = {
        {43, 833, 919, 49, true}, // a middle block of the 24-megapixel photograph
        {0, 876, 919, 15, true},  // short curves, the first block
        {0, 200, 200, 49, false}, // a small image
    };
    const BandRowFloats rows{40, 40};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inner " << c.innerTop << "+" << c.innerHeight << ", reach " << c.reach);
        const size_t least = LeastBandArena(c.innerTop, c.innerHeight, c.outerHeight, c.reach, rows, 128);
        const auto bands = LayOutAngleBands(c.innerTop, c.innerHeight, c.outerHeight, c.reach, rows, least, 128);
        EXPECT_EQ(bands.size() > 1, c.bands);
        for (const AngleBand& b : bands) {
            EXPECT_GE(b.end - b.first, c.bands ? 128 : c.innerHeight);
            EXPECT_LE(BandFloats(b, rows), least);
        }
        if (c.bands) {
            EXPECT_EQ(LayOutAngleBands(c.innerTop, c.innerHeight, c.outerHeight, c.reach, rows, least - 1, 128).size(),
                      1u);
        }
    }
}

} // namespace
} // namespace calmora
