// The preview renderer with the real worker (Calmora) and the in-process runner (Acutix): regions,
// pans, each display mode's composition, and results equal to a run of the same engine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "calmora/SmoothingKernel.h"
#include "tests/plugins/FakeDialog.h"
#include "ui/FinishedSignal.h"

namespace {

std::vector<uint8_t> Pixels(const CImg& image)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.m_iHeight; ++y)
        bytes.insert(bytes.end(), image.Row(y), image.Row(y) + image.RowBytes());
    return bytes;
}

// The display conversion of a host rectangle, done directly.
std::vector<uint8_t> Converted(const CImg& host, const PlaneLayout& layout, int x, int y, int w, int h)
{
    CImg from, to;
    from.View(host, x, y, w, h);
    AllocateDisplayImage(to, from.m_iWidth, from.m_iHeight);
    ConvertToDisplay(from, layout, to);
    return Pixels(to);
}

template <class Plugin>
struct Renderer {
    explicit Renderer(const CImg& host) : Renderer(host, TestRun<Plugin>()) {}
    Renderer(const CImg& host, std::unique_ptr<TestRunType<Plugin>> ownRun) : run(*ownRun), preview(std::move(ownRun))
    {
        preview.m_HostImage.View(host, 0, 0);
        preview.m_HostLayout = {3, false};
        SetStartValues<Plugin>(model);
        if constexpr (Plugin::kConvertsWholeImage)
            preview.ConvertHostImage();
    }
    void Update(std::unique_ptr<FilterRunCallbacks> callbacks = nullptr)
    {
        preview.Update(model.m_PreviewParams, model.m_PreviewSettings, std::move(callbacks));
    }
    void Render()
    {
        Update(std::make_unique<AlgorithmFinishedSignalCallback>(std::make_shared<FinishedSignalTarget>()));
        float progress = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!preview.Poll(progress)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(preview.m_sError, "");
    }
    TestRunType<Plugin>& run; // the renderer's, for a look inside
    PreviewRenderer<Plugin> preview;
    TestModel<Plugin> model;
};

// The engine run in-process on a copy of the given display image, as the preview hands it over.
template <class Plugin>
std::vector<uint8_t> Reference(const CImg& display, const typename Plugin::Params& params)
{
    std::vector<uint8_t> pixels = Pixels(display);
    CImg image;
    image.Wrap(pixels.data(), display.m_iWidth, display.m_iHeight, 1, 4, display.m_iWidth * 4);
    std::unique_ptr<std::conditional_t<kIsCalmora<Plugin>, calmora::Algorithm, acutix::Algorithm>> algorithm =
        std::make_unique<std::conditional_t<kIsCalmora<Plugin>, calmora::Algorithm, acutix::Algorithm>>();
    algorithm->m_Params = params;
    if constexpr (kIsCalmora<Plugin>) {
        calmora::SetDefaults(algorithm->m_Settings);
        algorithm->m_Settings.gpu = 0;
    }
    algorithm->m_Settings.threads = 0;
    algorithm->SetImage(image);
    algorithm->Run();
    EXPECT_TRUE(testsupport::WaitForEnd(*algorithm));
    std::string error;
    EXPECT_FALSE(algorithm->GetError(error)) << error;
    return pixels;
}

// Each display mode: the whole region is processed, the result rectangle (bounds included) shows
// it and the rest shows the source.
template <class Plugin>
void CheckComposition(int width, int height)
{
    HostPicture picture(width, height, 3);
    Renderer<Plugin> r(picture.image);
    r.preview.SetRegion(0, 0, 398, 398);
    const CImg& source = r.preview.m_SourceTile.m_Image;
    int tw, th, tx, ty;
    if constexpr (kIsCalmora<Plugin>) {
        tw = source.m_iWidth, th = source.m_iHeight, tx = r.preview.m_SourceTile.m_iX, ty = r.preview.m_SourceTile.m_iY;
    } else {
        tw = r.preview.m_Region.width, th = r.preview.m_Region.height, tx = r.preview.m_Region.x,
        ty = r.preview.m_Region.y;
    }
    ASSERT_EQ(tw, width);
    ASSERT_EQ(th, height);
    const std::vector<uint8_t> unprocessed = Converted(picture.image, r.preview.m_HostLayout, tx, ty, tw, th);
    CImg region;
    region.Wrap(const_cast<uint8_t*>(unprocessed.data()), tw, th, 1, 4, tw * 4);
    const std::vector<uint8_t> processed = Reference<Plugin>(region, r.model.m_PreviewParams);
    ASSERT_NE(processed, unprocessed) << "the parameters must change the image";

    struct Mode {
        int32_t display;
        int rowFirst, rowLast, colFirst, colLast; // processed, inclusive
    };
    const Mode modes[] = {
        {DISPLAY_NORMAL, 0, th - 1, 0, tw - 1},
        {DISPLAY_INSIDE, tw / 8, th - tw / 8, th / 8, tw - th / 8},
        {DISPLAY_SIDE_BY_SIDE, 0, th - 1, tw / 2, tw - 1},
    };
    for (const Mode& mode : modes) {
        r.model.m_PreviewSettings.display = mode.display;
        r.Render();
        const CImg& shown = r.preview.m_ResultTile.m_Image;
        ASSERT_EQ(shown.m_iWidth, tw);
        ASSERT_EQ(shown.m_iHeight, th);
        EXPECT_EQ(Pixels(r.preview.m_ResultTile.m_Work), processed) << "display " << mode.display;
        int wrong = 0;
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const bool inside = y >= mode.rowFirst && y <= mode.rowLast && x >= mode.colFirst && x <= mode.colLast;
                const size_t at = (static_cast<size_t>(y) * tw + x) * 4;
                const std::vector<uint8_t>& expected = inside ? processed : unprocessed;
                wrong += std::memcmp(shown.Row(y) + x * 4, expected.data() + at, 4) != 0;
            }
        EXPECT_EQ(wrong, 0) << "display " << mode.display;
    }
}

TEST(PreviewComposition, CalmoraWorkerResultAndDisplayModes) { CheckComposition<CalmoraDialog>(120, 80); }

TEST(PreviewComposition, AcutixResultAndDisplayModes) { CheckComposition<AcutixDialog>(300, 200); }

TEST(PreviewRegion, CalmoraAddsAQuarterOfContextAndAcutixNone)
{
    HostPicture picture(700, 650, 3);
    Renderer<CalmoraDialog> calmora(picture.image);
    Renderer<AcutixDialog> acutix(picture.image);
    struct Case {
        int x, y;
        int tx, ty, tw, th; // Calmora's region
    };
    const Case cases[] = {
        {100, 100, 51, 51, 497, 497},   {0, 0, 0, 0, 497, 497},
        {-300, -500, 0, 0, 497, 497},   // left of and above the image: the size is kept
        {400, 300, 351, 251, 349, 399}, // cut at the right and bottom edges
        {800, 100, 700, 51, 0, 497},    // right of the image: empty
    };
    for (const Case& c : cases) {
        calmora.preview.SetRegion(c.x, c.y, 398, 398);
        const auto& tile = calmora.preview.m_SourceTile;
        EXPECT_EQ(tile.m_iX, c.tx) << c.x;
        EXPECT_EQ(tile.m_iY, c.ty) << c.y;
        EXPECT_EQ(tile.m_Image.m_iWidth, c.tw) << c.x;
        EXPECT_EQ(tile.m_Image.m_iHeight, c.th) << c.y;
    }
    acutix.preview.SetRegion(100, 100, 398, 398);
    EXPECT_EQ(acutix.preview.m_Region.x, 100);
    EXPECT_EQ(acutix.preview.m_Region.width, 398);
    EXPECT_EQ(acutix.preview.m_Region.height, 398);
}

// A pan converts only the newly exposed strips; whatever the move, the tile equals a fresh conversion.
TEST(PreviewRegion, PanningGivesTheSamePixelsAsAFreshConversion)
{
    HostPicture picture(500, 400, 4);
    Renderer<CalmoraDialog> r(picture.image);
    r.preview.m_HostLayout = {3, true};
    const std::pair<int, int> views[] = {{100, 100}, {130, 90}, {60, 150}, {60, 150}, {-40, -20},
                                         {400, 350}, {20, 10},  {9, 300},  {0, 0}};
    for (const auto& [x, y] : views) {
        r.preview.SetRegion(x, y, 200, 160);
        const auto& tile = r.preview.m_SourceTile;
        EXPECT_EQ(Pixels(tile.m_Image), Converted(picture.image, r.preview.m_HostLayout, tile.m_iX, tile.m_iY,
                                                  tile.m_Image.m_iWidth, tile.m_Image.m_iHeight))
            << x << ", " << y;
    }
}

TEST(PreviewRegion, AnEmptyRegionStartsNothingAndPaintsBlack)
{
    HostPicture picture(50, 40, 3);
    Renderer<CalmoraDialog> r(picture.image);
    r.preview.SetRegion(900, 900, 398, 398);
    r.Update();
    EXPECT_FALSE(r.preview.IsRendering());
    EXPECT_EQ(r.run.Remote().WorkerProcessId(), 0);
    const auto& tile = r.preview.TileToPaint(false);
    const PaintList list = PaintPreview(tile.m_Image, tile.m_iX, tile.m_iY, {900, 900, 0, 400, 400});
    EXPECT_FALSE(list.blit);
    ASSERT_FALSE(list.blackFills.empty());
    EXPECT_EQ(list.blackFills[0], (PaintRect{1, 1, 399, 399}));
}

// Records start value-initialised, so a value changed and changed back compares equal byte for byte.
TEST(PreviewCache, AChangedBackValueIsACacheHit)
{
    HostPicture picture(80, 60, 3);
    Renderer<CalmoraDialog> r(picture.image);
    r.preview.SetRegion(0, 0, 398, 398);
    r.Render();
    r.model.m_PreviewParams.amplitude = 20;
    r.Render();
    r.model.m_PreviewParams.amplitude = 60;
    r.Update();
    EXPECT_FALSE(r.preview.IsRendering());
    EXPECT_EQ(r.preview.m_ResultTile.m_Params.amplitude, 60);
    EXPECT_EQ(r.preview.m_CacheTile.m_Params.amplitude, 20);
}

} // namespace
