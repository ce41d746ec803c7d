// Image exchange with the host: the request made before advanceState, the two images handed out,
// the mask limited to the filter rectangle, both coordinate forms, and the refusal of a buffer
// that does not match the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeHost.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "host/HostImage.h"
#include "host/PhotoshopErrorException.h"

namespace {

// Runs ReadHostImage, SetInRect, GetImageSize and GetPlaneLayout against a FakeHost. A test first
// sets options, record fields and the fake's buffers, then makes the call, because ReadHostImage
// itself calls advanceState and takes in whatever the fake delivers at that moment. The
// CoordinatesTest cases run once with the 16-bit fields and once with the 32-bit block, the bool
// parameter choosing the form. The remaining tests check mask clipping, sample size, refused
// buffers and the split of planes into colour and transparency.
class CoordinatesTest : public testing::TestWithParam<bool> {};

TEST_P(CoordinatesTest, RequestCoversEveryPlaneOfTheWholeImage)
{
    FakeHost::Options o;
    o.width = 7;
    o.height = 5;
    o.planes = 4;
    o.bigDocument = GetParam();
    FakeHost host(o);
    FilterRecord& r = host.Record();
    if (o.bigDocument)
        host.Big().PluginUsing32BitCoordinates = 1;
    const FilterRecord before = r;

    CImg source, mask;
    ReadHostImage(r, source, mask);

    EXPECT_EQ(host.m_iAdvanceStateCalls, 1);
    if (o.bigDocument) {
        const VRect out = host.Big().outRect32, m = host.Big().maskRect32;
        EXPECT_EQ((std::vector<int>{out.top, out.left, out.bottom, out.right}), (std::vector<int>{0, 0, 5, 7}));
        EXPECT_EQ((std::vector<int>{m.top, m.left, m.bottom, m.right}), (std::vector<int>{0, 0, 5, 7}));
        EXPECT_EQ(host.Big().inRect32.top, 1); // left as the host set it
        // The 16-bit fields are not touched.
        EXPECT_EQ(std::memcmp(&r.outRect, &before.outRect, sizeof(Rect)), 0);
        EXPECT_EQ(std::memcmp(&r.maskRect, &before.maskRect, sizeof(Rect)), 0);
    } else {
        EXPECT_EQ((std::vector<int>{r.outRect.top, r.outRect.left, r.outRect.bottom, r.outRect.right}),
                  (std::vector<int>{0, 0, 5, 7}));
        EXPECT_EQ((std::vector<int>{r.maskRect.top, r.maskRect.left, r.maskRect.bottom, r.maskRect.right}),
                  (std::vector<int>{0, 0, 5, 7}));
        EXPECT_EQ(r.inRect.top, 1);
    }
    EXPECT_EQ(r.inLoPlane, 0);
    EXPECT_EQ(r.outLoPlane, 0);
    EXPECT_EQ(r.inHiPlane, 3);
    EXPECT_EQ(r.outHiPlane, 3);
    EXPECT_EQ(r.inputRate, 0x10000);
    EXPECT_EQ(r.maskRate, 0x10000);
    EXPECT_EQ(r.inputPadding, 255);
    EXPECT_EQ(r.maskPadding, 255);

    // The source is a view of the host's buffer, not a copy.
    EXPECT_EQ(source.m_pData, host.m_pOutput->data());
    EXPECT_FALSE(source.m_bOwned);
    EXPECT_EQ(source.m_iWidth, 7);
    EXPECT_EQ(source.m_iHeight, 5);
    EXPECT_EQ(source.m_iChannels, 4);
    EXPECT_EQ(source.m_iStride, host.m_iRowBytes);
    // Without a selection every pixel is selected.
    EXPECT_TRUE(mask.m_bOwned);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(mask.Row(y)[x], 255);
}

TEST_P(CoordinatesTest, SettersWriteOnlyTheFieldsInUse)
{
    FakeHost::Options o;
    o.bigDocument = GetParam();
    FakeHost host(o);
    FilterRecord& r = host.Record();
    if (o.bigDocument)
        host.Big().PluginUsing32BitCoordinates = 1;
    // 40000 does not fit a signed 16-bit field, whose largest value is 32767; plain truncation
    // would give -25536. The other three values fit and must arrive unchanged.
    SetInRect(r, {40000, 2, 3, 4});
    if (o.bigDocument) {
        EXPECT_EQ(host.Big().inRect32.top, 40000);
        EXPECT_EQ(r.inRect.top, 1);
    } else {
        EXPECT_EQ(r.inRect.top, 32767); // saturated, never wrapped
        EXPECT_EQ(r.inRect.right, 4);
    }
}

// The generator turns the bool into a readable suffix, so a failing run shows which coordinate
// form broke.
INSTANTIATE_TEST_SUITE_P(SixteenAndThirtyTwoBit, CoordinatesTest, testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Big" : "Small"); });

TEST(HostImageTest, BigDocumentSizesComeFromTheThirtyTwoBitFields)
{
    FakeHost::Options o;
    o.width = 3;
    o.height = 2;
    o.bigDocument = true;
    FakeHost host(o);
    host.Big().PluginUsing32BitCoordinates = 1;
    // Sizes are height first, then width. The two forms agree on the height and differ in the
    // width, 40000 against 3, so the returned width tells which field was read.
    host.Big().imageSize32 = {2, 40000};
    host.Record().imageSize = {2, 3};
    EXPECT_EQ(GetImageSize(host.Record()).width, 40000);
    // Without the flag the 16-bit fields hold.
    host.Big().PluginUsing32BitCoordinates = 0;
    EXPECT_EQ(GetImageSize(host.Record()).width, 3);
}

TEST(HostImageTest, SelectionInsideTheFilterRectangleOnlyAndClampedToTheImage)
{
    FakeHost::Options o;
    o.width = 6;
    o.height = 5;
    o.planes = 1;
    FakeHost host(o);
    // Mask rows are 9 bytes apart for an image 6 pixels wide, leaving 3 bytes at the end of each
    // row that belong to no pixel.
    host.m_iMaskRowBytes = 9;
    host.m_Mask.assign(static_cast<size_t>(host.m_iMaskRowBytes) * 5, 77); // the host delivers 77 everywhere
    // Rows 1 … 3, columns 2 … beyond the right edge.
    host.Record().filterRect = {1, 2, 4, 100};
    CImg source, mask;
    ReadHostImage(host.Record(), source, mask);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The bottom is exclusive and the right edge of 100 is cut to the width of 6. Pixel
            // x=5, y=3 keeps the host's 77, while x=5, y=4 and x=1, y=3 become 0.
            const bool inside = y >= 1 && y < 4 && x >= 2;
            EXPECT_EQ(mask.Row(y)[x], inside ? 77 : 0) << x << "," << y;
        }
}

TEST(HostImageTest, InvertedOrNegativeFilterRectangleSelectsNothing)
{
    FakeHost::Options o;
    o.width = 4;
    o.height = 4;
    FakeHost host(o);
    // Top 3 and bottom 1 leave no row that is both at least 3 and below 1. The columns alone, -5
    // to 2, would still cover 0 and 1 after clamping.
    host.Record().filterRect = {3, -5, 1, 2}; // bottom above top
    CImg source, mask;
    ReadHostImage(host.Record(), source, mask);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(mask.Row(y)[x], 0);
}

TEST(HostImageTest, SixteenBitDocumentGivesTwoBytesPerSample)
{
    FakeHost::Options o;
    o.depth = 16;
    o.planes = 2;
    FakeHost host(o);
    CImg source, mask;
    ReadHostImage(host.Record(), source, mask);
    // Channels count samples, not bytes: two planes of two bytes make 4 bytes per pixel.
    EXPECT_EQ(source.m_iBytesPerSample, 2);
    EXPECT_EQ(source.m_iChannels, 2);
}

TEST(HostImageTest, FailingAdvanceStateIsTheHostsCodeAndLogged)
{
    FakeHost host({});
    host.m_iAdvanceStateError = -37;
    std::string log;
    SetDiagnosticSink([&](std::string_view line) { log += line; });
    CImg source, mask;
    try {
        ReadHostImage(host.Record(), source, mask);
        ADD_FAILURE() << "no exception";
    } catch (const PhotoshopErrorException& e) {
        EXPECT_EQ(e.Code(), -37);
    }
    // The sink refers to the local log, so it is removed before that string goes out of scope.
    SetDiagnosticSink({});
    EXPECT_EQ(log, "advanceState failed (error -37)\n");
}

TEST(HostImageTest, BufferThatDoesNotMatchTheRecordIsRefusedByName)
{
    const struct {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers; each one breaks a
        // single aspect of a fresh host.
        void (*spoil)(FakeHost&);
        const char* field;
        bool beforeRequest; // refused before advanceState is called
    } cases[] = {
        {"depth 12", [](FakeHost& h) { h.Record().depth = 12; }, "depth is 12", true},
        {"no planes", [](FakeHost& h) { h.Record().planes = 0; }, "planes is 0", true},
        {"negative width", [](FakeHost& h) { h.Record().imageSize.h = -3; }, "width is -3", true},
        {"no output buffer", [](FakeHost& h) { h.m_bDeliverNoBuffer = true; }, "outData", false},
        {"short rows", [](FakeHost& h) { h.m_iRowBytes = 10; }, "outRowBytes is 10 (at least 24", false},
        {"odd 16-bit rows",
         [](FakeHost& h) {
             // Eight pixels of three 16-bit planes need 48 bytes, so 49 passes the minimum and
             // fails only for being odd. The enlarged source covers the 6 × 49 = 294 bytes such
             // rows span.
             h.Record().depth = 16;
             h.m_Source.resize(1000);
             h.m_iRowBytes = 49;
         },
         "outRowBytes is 49 (odd", false},
        {"short mask rows",
         [](FakeHost& h) {
             // A non-empty mask makes the fake deliver one; its rows of 3 bytes are then too short
             // for 8 pixels.
             h.m_Mask.assign(100, 255);
             h.m_iMaskRowBytes = 3;
         },
         "maskRowBytes is 3 (at least 8", false},
    };
    for (const auto& c : cases) {
        FakeHost host({});
        c.spoil(host);
        CImg source, mask;
        try {
            ReadHostImage(host.Record(), source, mask);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const Exception& e) {
            // Only part of the message is compared, so the wording after the field and its value
            // may change freely.
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << c.name << ": " << e.what();
        }
        // Bad record values must stop the call before the host is asked; bad buffers can only be
        // seen after the single request.
        EXPECT_EQ(host.m_iAdvanceStateCalls, c.beforeRequest ? 0 : 1) << c.name;
    }
}

TEST(HostImageTest, PlaneLayoutFromTheLayerFields)
{
    const struct {
        // Both layer mask counts are 0 in every row, so these cases say nothing about images that
        // carry such planes.
        int16_t planes, layer, transparency, layerMasks, inverted, nonLayer;
        int colour;
        bool hasTransparency;
    } cases[] = {
        {4, 3, 1, 0, 0, 0, 3, true},  // a layer with transparency
        {3, 3, 0, 0, 0, 0, 3, false}, // a layer without
        {3, 0, 0, 0, 0, 3, 3, false}, // a flat image
        {5, 0, 1, 0, 0, 4, 5, false}, // non-layer planes with a transparency count: all planes
        {2, 0, 0, 0, 0, 0, 2, false}, // nothing said: the planes
    };
    for (const auto& c : cases) {
        FakeHost host({});
        FilterRecord& r = host.Record();
        r.planes = c.planes;
        r.inLayerPlanes = c.layer;
        r.inTransparencyMask = c.transparency;
        r.inLayerMasks = c.layerMasks;
        r.inInvertedLayerMasks = c.inverted;
        r.inNonLayerPlanes = c.nonLayer;
        // Transparency counts only beside layer planes: 4 planes with 3 layer planes and 1
        // transparency give 3 colours plus transparency, while 5 planes with 4 non-layer planes
        // and 1 transparency give 5 colours and none.
        const PlaneLayout layout = GetPlaneLayout(r);
        EXPECT_EQ(layout.colourPlanes, c.colour) << c.planes << "/" << c.layer << "/" << c.nonLayer;
        EXPECT_EQ(layout.transparency, c.hasTransparency) << c.planes << "/" << c.layer;
    }
}

} // namespace
