// The display modes' result rectangles and where a tile lands in the 400 × 400 preview area.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <algorithm>

#include "plugins/acutix/AcutixDialog.h"
#include "plugins/calmora/CalmoraDialog.h"
#include "ui/ConvertToDisplay.h"
#include "ui/DialogTemplate.h"
#include "ui/PreviewGeometry.h"

namespace {

TEST(PreviewGeometry, ResultRectanglesOfTheDisplayModes)
{
    struct Case {
        int32_t display, w, h;
        ResultRect rect;
    };
    const Case cases[] = {
        {DISPLAY_NORMAL, 300, 200, {0, 0, 200, 300}},
        {DISPLAY_SIDE_BY_SIDE, 300, 200, {0, 150, 200, 300}}, // columns 150 … 299 processed
        {DISPLAY_INSIDE, 300, 200, {37, 25, 163, 275}},       // vertical margins from the width
        {DISPLAY_INSIDE, 497, 497, {62, 62, 435, 435}},
    };
    for (const Case& c : cases) {
        const ResultRect r = ResultRectFor(c.display, c.w, c.h);
        EXPECT_EQ(r.top, c.rect.top) << c.display;
        EXPECT_EQ(r.left, c.rect.left) << c.display;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.display;
        EXPECT_EQ(r.right, c.rect.right) << c.display;
    }
}

TEST(PreviewGeometry, ZoomFactorsEndAtThreePointFiveNine)
{
    EXPECT_EQ(ZoomFactor(kMinZoom), 0.38);
    EXPECT_EQ(ZoomFactor(0), 1.0);
    EXPECT_EQ(ZoomFactor(9), 2.36);
    EXPECT_EQ(ZoomFactor(kMaxZoom), 3.59);
}

struct PaintCase {
    const char* name;
    int tw, th, tx, ty; // tile
    PreviewView view;
    PaintBlit blit; // pImage ignored
    std::vector<PaintRect> fills;
};

TEST(PreviewGeometry, PaintMapsTheVisiblePartAndFillsTheRestBlack)
{
    const PaintCase cases[] = {
        {"region with margin",
         497,
         497,
         51,
         51,
         {100, 100, 0, 400, 400},
         {nullptr, 49, 49, 398, 398, 1, 1, 398, 398},
         {}},
        {"small image",
         120,
         80,
         0,
         0,
         {0, 0, 0, 400, 400},
         {nullptr, 0, 0, 120, 80, 1, 1, 120, 80},
         {{1, 81, 399, 399}, {121, 1, 399, 399}}},
        // The view starts left of and above the image: black there, the image 20 (× z) further in.
        {"view left and above",
         300,
         300,
         0,
         0,
         {-20, -10, 0, 400, 400},
         {nullptr, 0, 0, 300, 300, 21, 11, 300, 300},
         {{1, 311, 399, 399}, {321, 1, 399, 399}, {1, 1, 21, 399}, {1, 1, 399, 11}}},
        {"zoomed out", 1047, 1047, 0, 0, {0, 0, -10, 400, 400}, {nullptr, 0, 0, 1047, 1047, 1, 1, 398, 398}, {}},
        {"zoomed in left",
         200,
         200,
         0,
         0,
         {-10, 0, 10, 400, 400},
         {nullptr, 0, 0, 101, 111, 36, 1, 363, 398},
         {{1, 1, 36, 399}}},
    };
    for (const PaintCase& c : cases) {
        CImg image;
        AllocateDisplayImage(image, c.tw, c.th);
        const PaintList list = PaintPreview(image, c.tx, c.ty, c.view);
        EXPECT_EQ(list.frame, (PaintRect{0, 0, 400, 400})) << c.name;
        ASSERT_TRUE(list.blit) << c.name;
        const PaintBlit& b = *list.blit;
        EXPECT_EQ(b.pImage, &image) << c.name;
        EXPECT_EQ((std::vector<int>{b.sx, b.sy, b.sw, b.sh, b.dx, b.dy, b.dw, b.dh}),
                  (std::vector<int>{c.blit.sx, c.blit.sy, c.blit.sw, c.blit.sh, c.blit.dx, c.blit.dy, c.blit.dw,
                                    c.blit.dh}))
            << c.name;
        EXPECT_EQ(list.blackFills, c.fills) << c.name;
    }
}

TEST(PreviewGeometry, AnEmptyTilePaintsOnlyBlack)
{
    CImg empty;
    const PaintList list = PaintPreview(empty, 0, 0, {-5, -5, 0, 400, 400});
    EXPECT_FALSE(list.blit);
    // Every inner pixel lies in some fill.
    for (int y = 1; y < 399; y += 7)
        for (int x = 1; x < 399; x += 7) {
            bool covered = false;
            for (const PaintRect& r : list.blackFills)
                covered |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            ASSERT_TRUE(covered) << x << ", " << y;
        }
}

// ---------------------------------------------------------------- display conversion

struct ConvertCase {
    const char* name;
    int bytes, channels;
    PlaneLayout layout;
    std::vector<uint16_t> pixel; // one source pixel
    std::vector<uint8_t> bgra;
};

TEST(ConvertToDisplay, EveryPlaneLayoutWritesEveryByte)
{
    const ConvertCase cases[] = {
        {"grey", 1, 1, {1, false}, {90}, {90, 90, 90, 255}},
        {"grey + alpha", 1, 2, {1, true}, {90, 40}, {90, 90, 90, 40}},
        {"rgb", 1, 3, {3, false}, {10, 20, 30}, {30, 20, 10, 255}},
        {"rgba", 1, 4, {3, true}, {10, 20, 30, 77}, {30, 20, 10, 77}},
        {"rgb + extra plane, no transparency", 1, 4, {3, false}, {10, 20, 30, 77}, {30, 20, 10, 255}},
        {"16-bit rgb", 2, 3, {3, false}, {32768, 16384, 257}, {2, 127, 255, 255}},
        {"16-bit grey", 2, 1, {1, false}, {32767}, {254, 254, 254, 255}},
        {"cmyk, no ink", 1, 4, {4, false}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"cmyk, full black", 1, 4, {4, false}, {255, 255, 255, 0}, {0, 0, 0, 255}},
        {"cmyk, cyan", 1, 4, {4, false}, {0, 255, 255, 255}, {255, 255, 0, 255}},
        {"cmyk + alpha", 1, 5, {4, true}, {255, 255, 255, 255, 9}, {255, 255, 255, 9}},
        {"two colour planes", 1, 2, {2, false}, {70, 200}, {70, 70, 70, 255}},
        {"multichannel", 1, 6, {6, false}, {33, 1, 2, 3, 4, 5}, {33, 33, 33, 255}},
    };
    for (const ConvertCase& c : cases) {
        const int width = 3, height = 2;
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * c.channels * c.bytes);
        for (int i = 0; i < width * height; ++i)
            for (int ch = 0; ch < c.channels; ++ch) {
                const size_t at = (static_cast<size_t>(i) * c.channels + ch) * c.bytes;
                if (c.bytes == 1)
                    bytes[at] = static_cast<uint8_t>(c.pixel[ch]);
                else
                    std::memcpy(&bytes[at], &c.pixel[ch], 2);
            }
        CImg source, display;
        source.Wrap(bytes.data(), width, height, c.bytes, c.channels, width * c.channels * c.bytes);
        AllocateDisplayImage(display, width, height);
        std::memset(display.m_pData, 0xAB, display.ByteCount()); // a byte left unwritten shows
        ConvertToDisplay(source, c.layout, display);
        for (int i = 0; i < width * height; ++i)
            EXPECT_EQ(std::vector<uint8_t>(display.m_pData + i * 4, display.m_pData + i * 4 + 4), c.bgra)
                << c.name << " pixel " << i;
    }
}

} // namespace

namespace {

// Every control the procedure addresses is in its template, once, with a label where it needs one.
TEST(DialogTemplate, HoldsEveryControlTheProcedureUsesOnce)
{
    struct Case {
        std::vector<ControlInfo> controls;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {DialogControls<CalmoraDialog>(), {1,   2,   5,   204, 205, 206, 207, 208, 209, 210, 211, 212, 213,
                                           214, 215, 216, 217, 218, 219, 221, 225, 226, 228, 229, 230, 231}},
        {DialogControls<AcutixDialog>(),
         {1, 2, 5, 204, 205, 206, 207, 208, 209, 210, 211, 215, 216, 225, 228, 229, 230, 231}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        for (const ControlInfo& control : c.controls) {
            ids.push_back(control.id);
            if (control.kind == ControlKind::Edit || control.kind == ControlKind::CheckBox) {
                EXPECT_FALSE(control.label.empty()) << control.id;
            }
        }
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
}

} // namespace
