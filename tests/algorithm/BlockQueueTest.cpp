#include <gtest/gtest.h>

#include <cstring>

#include "algorithm/BlockQueue.h"
#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/Exception.h"

namespace {

// Only the sizes matter for the layout.
CImg Shape(int w, int h)
{
    // The data pointer is null, so a Setup that touched a pixel would crash here. That also makes
    // sizes such as 6000000 × 2 cost no memory.
    CImg img;
    img.Wrap(nullptr, w, h, 1, 4, w * 4);
    return img;
}

// The braces at the call sites list rows before columns: y, x, width, height for the outer
// rectangle and top, left, width, height for the inner one. The checks don't stop at the first
// mismatch, and the block index is printed with each failure.
void ExpectBlock(const BlockQueue& q, int i, OuterRect outer, InnerRect inner)
{
    const OuterRect& o = q.Outer(i);
    const InnerRect& n = q.Inner(i);
    EXPECT_EQ(o.y, outer.y) << i;
    EXPECT_EQ(o.x, outer.x) << i;
    EXPECT_EQ(o.width, outer.width) << i;
    EXPECT_EQ(o.height, outer.height) << i;
    EXPECT_EQ(n.top, inner.top) << i;
    EXPECT_EQ(n.left, inner.left) << i;
    EXPECT_EQ(n.width, inner.width) << i;
    EXPECT_EQ(n.height, inner.height) << i;
}

} // namespace

TEST(BlockQueueLayout, OneBlockForASmallImage)
{
    BlockQueue q;
    q.Setup(Shape(1000, 1000), 20);
    ASSERT_EQ(q.Count(), 1);
    ExpectBlock(q, 0, {0, 0, 1000, 1000}, {0, 0, 1000, 1000});
}

TEST(BlockQueueLayout, BandsOnTheProcessor)
{
    BlockQueue q;
    // 5000000 / 3000 gives 1666 whole rows per band, so the inner bands start at rows 0, 1666 and
    // 3332 and the last keeps 668 rows. The border of 20 is added only on sides that have a
    // neighbour: 1666 + 20 = 1686 at the top, 20 + 1666 + 20 = 1706 in the middle, 20 + 668 = 688
    // at the bottom.
    q.Setup(Shape(3000, 4000), 20, 5000000);
    ASSERT_EQ(q.Count(), 3);
    ExpectBlock(q, 0, {0, 0, 3000, 1686}, {0, 0, 3000, 1666});
    ExpectBlock(q, 1, {1646, 0, 3000, 1706}, {20, 0, 3000, 1666});
    ExpectBlock(q, 2, {3312, 0, 3000, 688}, {20, 0, 3000, 668});
    EXPECT_EQ(q.SumOuterHeights(), 1686 + 1706 + 688);
    EXPECT_EQ(q.SumOuterWidths(), 9000);
    EXPECT_EQ(q.MaxOuterHeight(), 1706);
}

TEST(BlockQueueLayout, ColumnsOnTheGraphicsCard)
{
    BlockQueue q;
    q.m_bGpu = true;
    // An outer width of 4096 less two borders of 48 leaves 4000 inner columns, so 9000 splits into
    // 4000, 4000 and 1000. Block 1 starts at 4000 - 48 = 3952.
    q.Setup(Shape(9000, 100), 48);
    ASSERT_EQ(q.Count(), 3);
    EXPECT_EQ(q.Inner(0).width, 4000);
    EXPECT_EQ(q.Inner(1).width, 4000);
    EXPECT_EQ(q.Inner(2).width, 1000);
    EXPECT_EQ(q.Outer(1).x, 3952);
    EXPECT_EQ(q.Outer(1).width, 4096);
    EXPECT_EQ(q.MaxOuterWidth(), 4096);
}

TEST(BlockQueueLayout, GraphicsCardBlocksStayWithinTheLargestTexture)
{
    // The limit applies to the outer size, so both borders come off before the cut. 16384 - 96 =
    // 16288 inner rows, and with two blocks each has just one border: 16288 + 48 = 16336. For 2048
    // the inner width is 1952, which needs five blocks for 9000 columns, and the middle ones reach
    // the full 2048.
    struct Case {
        int width, height, border, maxOuter;
        int count, maxOuterWidth, maxOuterHeight;
    };
    const Case cases[] = {
        {200, 30000, 48, 16384, 2, 200, 16336}, // the usual layout: blocks of 25000 rows
        {9000, 100, 48, 16384, 3, 4096, 100},   // within the limit: the layout is the usual one
        {9000, 100, 48, 2048, 5, 2048, 100},    // a card with smaller textures: narrower blocks
        {200, 30000, 48, 0, 2, 200, 25048},     // no limit known
    };
    for (const Case& c : cases) {
        BlockQueue q;
        q.m_bGpu = true;
        q.m_iMaxOuterSize = c.maxOuter;
        q.Setup(Shape(c.width, c.height), c.border);
        EXPECT_EQ(q.Count(), c.count) << c.width << "x" << c.height << " within " << c.maxOuter;
        EXPECT_EQ(q.MaxOuterWidth(), c.maxOuterWidth) << c.width << "x" << c.height << " within " << c.maxOuter;
        EXPECT_EQ(q.MaxOuterHeight(), c.maxOuterHeight) << c.width << "x" << c.height << " within " << c.maxOuter;
    }
    // The processor path ignores the limit.
    BlockQueue q;
    q.m_iMaxOuterSize = 16384;
    q.Setup(Shape(200, 30000), 48);
    EXPECT_EQ(q.MaxOuterHeight(), 25048);
    // A border that leaves no room for an inner block.
    q.m_bGpu = true;
    // 96 - 2 × 48 = 0, so no inner column or row is left and Setup has to throw instead of cutting
    // blocks of size zero.
    q.m_iMaxOuterSize = 96;
    EXPECT_THROW(q.Setup(Shape(200, 300), 48), Exception);
}

TEST(BlockQueueLayout, EmptySourceAndTooWideSource)
{
    BlockQueue q;
    // A source with no columns or no rows is valid input: it gives zero blocks and no exception.
    q.Setup(Shape(0, 50), 10);
    EXPECT_EQ(q.Count(), 0);
    q.Setup(Shape(50, 0), 10);
    EXPECT_EQ(q.Count(), 0);
    try {
        q.Setup(Shape(6000000, 2), 10);
        FAIL() << "accepted";
    } catch (const Exception& e) {
        // The message has to carry the size of the refused image, so a user can tell which source
        // was meant.
        EXPECT_NE(std::string(e.what()).find("6000000x2"), std::string::npos) << e.what();
    }
}

TEST(BlockQueueMask, CullsBandsWithoutSelectionAndKeepsOrder)
{
    CImg mask;
    mask.Allocate(10, 12, 1, 1);
    std::memset(mask.m_pData, 0, mask.ByteCount());
    mask.Row(1)[3] = 1;  // band 0 (rows 0-2)
    mask.Row(10)[9] = 7; // band 3 (rows 9-11)
    // Band 1's border rows are selected, but not its inner rows: it goes.
    mask.Row(2)[0] = 1;
    BlockQueue q;
    // 30 pixels at width 10 make bands of 3 rows, hence 4 bands. Row 10 also lies in the lower
    // border of band 2 (outer rows 4-10), so band 2 tests the same rule as band 1, from the other
    // side.
    q.Setup(Shape(10, 12), 2, 30);
    ASSERT_EQ(q.Count(), 4);
    q.CullByMask(mask);
    ASSERT_EQ(q.Count(), 2);
    // Outer y plus inner top is the band's first own row in the source, which shows that bands 0
    // and 3 survived, in that order.
    EXPECT_EQ(q.Outer(0).y + q.Inner(0).top, 0);
    EXPECT_EQ(q.Outer(1).y + q.Inner(1).top, 9);

    CImg empty;
    q.Setup(Shape(10, 12), 2, 30);
    // An empty mask means no selection was made, so it must keep all four bands and not cull them.
    q.CullByMask(empty);
    EXPECT_EQ(q.Count(), 4);
}

// A block loaded after its neighbours were written back still sees their unprocessed pixels, with
// every border kept or only those above and to the left (which is all a block loaded in the
// queue's order needs), in bands of rows and in a grid of columns.
TEST(BlockQueuePixels, LoadedBlocksSeeUnprocessedBorders)
{
    const struct {
        bool grid;
        KeptBorders kept;
    } cases[] = {{false, KeptBorders::Every},
                 {true, KeptBorders::Every},
                 {false, KeptBorders::AboveAndLeft},
                 {true, KeptBorders::AboveAndLeft}};
    const int w = 7, h = 9, border = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.grid ? "grid" : "bands") << ", kept "
                                        << (c.kept == KeptBorders::Every ? "every border" : "above and left"));
        CImg src;
        src.Allocate(w, h, 2, 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                reinterpret_cast<uint16_t*>(src.Row(y))[x] = static_cast<uint16_t>(1000 + y * 100 + x);
        CImg original;
        original.AllocateLike(src);
        std::memcpy(original.m_pData, src.m_pData, src.ByteCount());

        BlockQueue q;
        q.m_bGpu = c.grid;
        q.m_iMaxOuterSize = c.grid ? 2 * border + 3 : 0; // blocks of 3 x 3 inner pixels
        q.Setup(src, border, 3 * w);
        ASSERT_EQ(q.Count(), c.grid ? 9 : 3);
        q.SaveBorders(c.kept);
        const size_t storeRows = c.kept == KeptBorders::Every ? 2 * border : border;
        EXPECT_EQ(q.HorizontalBorders().ByteCount(), storeRows * q.Count() * q.MaxOuterWidth() * 2 * 3);
        if (!c.grid && c.kept == KeptBorders::AboveAndLeft) {
            EXPECT_EQ(q.VerticalBorders().ByteCount(), 0u); // bands have no left border
        }
        CImgF block;
        for (int i = 0; i < q.Count(); ++i) {
            q.LoadBlock(i, block, 4);
            const OuterRect& o = q.Outer(i);
            ASSERT_EQ(block.m_iWidth, o.width);
            ASSERT_EQ(block.m_iHeight, o.height);
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x) {
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_EQ(block.At(x, y, ch),
                                  reinterpret_cast<const uint16_t*>(original.Row(o.y + y))[(o.x + x) * 3 + ch])
                            << "block " << i << " at " << x << "," << y;
                    ASSERT_EQ(block.At(x, y, 3), 0.0f);
                }
            block.Fill(5.0f); // "processed"
            q.WriteBack(i, block);
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                ASSERT_EQ(reinterpret_cast<uint16_t*>(src.Row(y))[x], 5);
    }
}

TEST(BlockQueuePixels, BlockMaskViewsTheOuterRectangle)
{
    CImg mask;
    mask.Allocate(6, 6, 1, 1);
    for (int i = 0; i < 36; ++i)
        mask.m_pData[i] = static_cast<uint8_t>(i);
    BlockQueue q;
    // 12 pixels at width 6 give blocks of 2 rows. Block 1 owns rows 2-3 and its outer rectangle
    // starts at row 1, so the first value in the view is 1 × 6 = 6. The view keeps the mask's
    // stride and doesn't own the pixels, so the mask must outlive it.
    q.Setup(mask, 1, 12);
    CImg view;
    q.BlockMask(1, mask, view);
    EXPECT_EQ(view.m_iHeight, q.Outer(1).height);
    EXPECT_EQ(view.m_iStride, 6);
    EXPECT_EQ(view.Row(0)[0], q.Outer(1).y * 6);
    EXPECT_FALSE(view.m_bOwned);
}
