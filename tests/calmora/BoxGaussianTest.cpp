/*
 * Checks the Gaussian approximation built from three box passes per axis, from the choice of box
 * width and padding to the finished image. The expected pixels come from a slow reference that
 * convolves directly in double precision, so it shares only the box width with the code under
 * test. Further tests rebuild the call from its separate steps, which must run in the order
 * resize, fill, blur along x, blur along y and copy back. The rest pin down cancelling and unusual
 * sigmas, where the image must keep its bits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FilterImages.h"
#include "calmora/Blur.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"

namespace calmora {
namespace {

using namespace testing_images;

// The pads in the table equal three times the width rounded up, one share per pass: 3.9565 rounds
// to 4 and gives 12. That is at least as far as three passes can reach, so the padded copy's own
// ends never affect the part copied back.
TEST(BoxGaussianTest, WidthsFollowTheTable)
{
    struct Case {
        float sigma, width;
        int pad;
    };
    const Case cases[] = {
        {0.1f, 1.0333f, 6},   {0.3f, 1.1f, 6},      {0.5f, 1.2f, 6},       {1.0f, 1.6333f, 6},
        {1.2f, 2.0f, 6},      {2.0f, 3.9565f, 12},  {3.0f, 5.7843f, 18},   {5.0f, 9.7059f, 30},
        {10.0f, 19.798f, 60}, {25.15f, 50.0f, 150}, {30.0f, 59.749f, 180},
    };
    for (const Case& c : cases) {
        const float width = BoxGaussianWidth(c.sigma);
        EXPECT_NEAR(width, c.width, 1e-3f) << "sigma " << c.sigma;
        EXPECT_EQ(BoxGaussianPad(width), c.pad) << "sigma " << c.sigma;
    }
}

// Three box passes per axis on an edge-replicated copy equal, in the interior that is copied back,
// a convolution with the box kernel taken three times, reading past the edges as the edge pixel.
std::vector<double> ThreeBoxKernel(float width, int& radius)
{
    // A cell at offset i touches the window only while i − 0.5 is below width / 2, so this radius
    // takes in every weight above zero. Width 2 gives a radius of 2 and the box 0, 0.25, 0.5,
    // 0.25, 0.
    const int r1 = static_cast<int>(std::ceil(width / 2.0 + 0.5));
    std::vector<double> box(2 * r1 + 1);
    for (int i = -r1; i <= r1; ++i)
        box[i + r1] = std::max(0.0, std::min(i + 0.5, width / 2.0) - std::max(i - 0.5, -width / 2.0)) / width;
    std::vector<double> kernel = {1.0};
    for (int pass = 0; pass < 3; ++pass) {
        // A full convolution grows by box.size() − 1 each pass. With a box of 5 the kernel goes
        // from 1 to 5, 9 and 13 entries, which is 2 · radius + 1 for the radius of 6 returned
        // below.
        std::vector<double> next(kernel.size() + box.size() - 1, 0.0);
        for (size_t i = 0; i < kernel.size(); ++i)
            for (size_t j = 0; j < box.size(); ++j)
                next[i + j] += kernel[i] * box[j];
        kernel = next;
    }
    radius = 3 * r1;
    return kernel;
}

// The x and y passes are separable, so the weight of a neighbour is the product of its two kernel
// entries, with index r as the centre. It reads from the input and writes to a copy, so finished
// pixels never feed later ones. The cost per value grows with the square of the radius, which is
// why the shapes tested are small.
CImgF Reference(const CImgF& image, float width)
{
    int r = 0;
    const std::vector<double> k = ThreeBoxKernel(width, r);
    CImgF out = image;
    const int w = image.m_iWidth, h = image.m_iHeight;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < image.m_iChannels; ++c) {
                double sum = 0;
                for (int j = -r; j <= r; ++j)
                    for (int i = -r; i <= r; ++i)
                        sum += k[i + r] * k[j + r] *
                               image.At(std::clamp(x + i, 0, w - 1), std::clamp(y + j, 0, h - 1), c);
                out.At(x, y, c) = static_cast<float>(sum);
            }
    return out;
}

TEST(BoxGaussianTest, EqualsThreeBoxPassesPerAxisOverReplicatedEdges)
{
    std::atomic<bool> abort{false};
    struct Shape {
        int width, height, channels;
    };
    // Includes one column, one row and a single pixel, where nearly all or all of the samples read
    // are replicated edges.
    for (const Shape& shape : {Shape{9, 7, 4}, Shape{8, 5, 3}, Shape{1, 9, 4}, Shape{9, 1, 1}, Shape{1, 1, 4}}) {
        for (float sigma : {0.5f, 1.2f, 2.0f, 3.0f}) {
            const CImgF source = Noise(shape.width, shape.height, shape.channels);
            CImgF image = source;
            BoxGaussian(image, abort, sigma);
            const CImgF expected = Reference(source, BoxGaussianWidth(sigma));
            EXPECT_LE(MaxDifference(image, expected), 2e-3f)
                << shape.width << "x" << shape.height << "x" << shape.channels << ", sigma " << sigma;
        }
    }
}

// The pieces, with every step split among several calls, give the bits of BoxGaussian itself.
TEST(BoxGaussianTest, PiecesSplitByLinesEqualTheWholeCall)
{
    std::atomic<bool> abort{false};
    for (int channels : {1, 4}) {
        const CImgF source = Noise(14, 11, channels);
        CImgF whole = source;
        BoxGaussian(whole, abort, 2.0f);

        CImgF image = source;
        const float width = BoxGaussianWidth(2.0f);
        const int pad = BoxGaussianPad(width);
        CImgF padded;
        BoxGaussianResizePadded(image, padded, pad);
        ASSERT_EQ(padded.m_iWidth, 14 + 2 * pad);
        ASSERT_EQ(padded.m_iHeight, 11 + 2 * pad);
        // Splits a count into uneven parts: 11 becomes 2, 3 and 6. It needs a count of at least 4,
        // or the middle part would be negative.
        auto inThree = [](int count, auto&& part) {
            part(0, 2);
            part(2, count / 2 - 2);
            part(count / 2, count - count / 2);
        };
        inThree(padded.m_iHeight,
                [&](int first, int count) { BoxGaussianFillPadded(image, padded, pad, first, count); });
        // Each pass must finish all its lines before the next begins, as it reads what the
        // previous one wrote. Rounding depends on the order of the passes, so the bits match only
        // with x three times and then y three times.
        for (char axis : {'x', 'x', 'x', 'y', 'y', 'y'}) {
            const int lines = BlurLineCount(padded, axis);
            inThree(lines, [&](int first, int count) { BoxBlurLines(padded, axis, width, first, count); });
        }
        // The range counts rows of the image here, whereas the fill step above counts rows of the
        // padded copy.
        inThree(image.m_iHeight, [&](int first, int count) { BoxGaussianCopyBack(padded, image, pad, first, count); });
        EXPECT_TRUE(SameBits(whole, image)) << channels << " channels";
    }
}

TEST(BoxGaussianTest, PaddingReplicatesTheNearestPixel)
{
    CImgF image;
    image.Resize(2, 2, 1);
    image.At(0, 0, 0) = 1, image.At(1, 0, 0) = 2, image.At(0, 1, 0) = 3, image.At(1, 1, 0) = 4;
    CImgF padded;
    BoxGaussianResizePadded(image, padded, 2);
    BoxGaussianFillPadded(image, padded, 2, 0, padded.m_iHeight);
    // With a pad of 2 the four source pixels land in columns and rows 2 and 3, and everything
    // around them repeats the nearest one.
    const float expected[6][6] = {{1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2},
                                  {3, 3, 3, 4, 4, 4}, {3, 3, 3, 4, 4, 4}, {3, 3, 3, 4, 4, 4}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(padded.At(x, y, 0), expected[y][x]) << x << ", " << y;
}

TEST(BoxGaussianTest, CancelLeavesTheImageExactlyAsItWas)
{
    std::vector<std::string> lines;
    SetDiagnosticSink([&lines](std::string_view line) { lines.emplace_back(line); });
    const CImgF source = Noise(30, 20, 4);
    CImgF image = source;
    // The flag is set before the call, so the blur has to notice it before it writes to the image,
    // and report it exactly once.
    std::atomic<bool> abort{true};
    BoxGaussian(image, abort, 3.0f);
    // The sink refers to the local vector and must be removed before that goes out of scope.
    SetDiagnosticSink({});
    EXPECT_TRUE(SameBits(source, image));
    EXPECT_EQ(lines, std::vector<std::string>{"cancelled\n"});
}

TEST(BoxGaussianTest, BadSigmaIsRefusedAndNonPositiveSigmaChangesNothing)
{
    std::atomic<bool> abort{false};
    const CImgF source = Noise(6, 5, 4);
    CImgF image = source;
    for (float sigma : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f}) {
        EXPECT_THROW(BoxGaussian(image, abort, sigma), Exception) << sigma;
        EXPECT_TRUE(SameBits(source, image)) << sigma;
    }
    // Zero and negative sigmas are accepted as nothing to do, while NaN, infinity and oversized
    // values above throw.
    for (float sigma : {0.0f, -1.0f}) {
        BoxGaussian(image, abort, sigma);
        EXPECT_TRUE(SameBits(source, image)) << sigma;
    }
    CImgF empty;
    BoxGaussian(empty, abort, 2.0f);
    EXPECT_TRUE(empty.Empty());
}

} // namespace
} // namespace calmora
