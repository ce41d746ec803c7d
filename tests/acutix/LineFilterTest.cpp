#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "acutix/RecursiveGaussianLine.h"
#include "common/CImgF.h"
#include "support/TestImages.h"

using namespace acutix;

namespace {

// The line filter written out sample by sample, one channel at a time, with the extension
// mirrored by repeated reflection. Same float operations in the same order as the vector code.
std::vector<float> ReferenceLine(const std::vector<float>& x, float sigma)
{
    const GaussianCoefficients c = MakeGaussianCoefficients(sigma);
    const int n = static_cast<int>(x.size()), m = c.m;
    auto source = [&](int i) {
        while (i < 0 || i >= n) {
            if (n == 1)
                return 0;
            i = i < 0 ? -i : 2 * (n - 1) - i;
        }
        return i;
    };
    std::vector<float> e(static_cast<size_t>(n + 2 * m));
    for (int i = -m; i < n + m; ++i)
        e[i + m] = x[source(i)];
    float p1 = e[0], p2 = e[0], p3 = e[0];
    for (float& v : e) {
        const float w = c.B * v + (c.b1 * p1 + c.b2 * p2 + c.b3 * p3) / c.b0;
        v = w;
        p3 = p2;
        p2 = p1;
        p1 = w;
    }
    p1 = p2 = p3 = e[n + 2 * m - 1];
    for (int i = n + m - 1; i >= 0; --i) {
        const float y = c.B * e[i + m] + (c.b1 * p1 + c.b2 * p2 + c.b3 * p3) / c.b0;
        e[i + m] = y;
        p3 = p2;
        p2 = p1;
        p1 = y;
    }
    return std::vector<float>(e.begin() + m, e.begin() + m + n);
}

float Noise(uint32_t& state) { return static_cast<float>(testsupport::NextRandom(state) >> 8) / 16777216.0f; }

// One line through the vector filter (lane 0), the other lanes filled with other data.
std::vector<float> VectorLine(const std::vector<float>& x, float sigma, uint32_t seed)
{
    const GaussianCoefficients c = MakeGaussianCoefficients(sigma);
    const int n = static_cast<int>(x.size());
    LineBuffer lineStorage(x.size());
    __m128* line = lineStorage.Data();
    for (int i = 0; i < n; ++i)
        line[i] = _mm_setr_ps(x[i], Noise(seed), Noise(seed), Noise(seed));
    LineBuffer buffer(static_cast<size_t>(n + LineRoom(c)));
    RecursiveGaussianLine<1>(
        n, c, buffer.Data(), [&](int i, int) { return line[i]; }, [&](int i, int, __m128 v) { line[i] = v; });
    std::vector<float> y(x.size());
    for (int i = 0; i < n; ++i)
        y[i] = _mm_cvtss_f32(line[i]);
    return y;
}

void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << "sample " << i;
}

} // namespace

TEST(RecursiveGaussianLine, MatchesTheSampleBySampleFilterForAnyLengthAndSigma)
{
    uint32_t state = 7;
    for (float sigma : {0.25f, 0.7f, 2.5f, 5.0f, 12.3f}) {
        // Lengths below trunc(σ) + 1 need the extension mirrored more than once.
        for (int n : {1, 2, 3, 5, 13, 64}) {
            std::vector<float> x(static_cast<size_t>(n));
            for (float& v : x)
                v = Noise(state);
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", n " << n);
            const std::vector<float> y = VectorLine(x, sigma, state);
            ExpectSameBits(y, ReferenceLine(x, sigma));
            for (float v : y)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST(RecursiveGaussianLine, SmallestRadiusSharpensAnImpulseSlightly)
{
    std::vector<float> x(9, 0.0f);
    x[4] = 1.0f;
    EXPECT_EQ(MakeGaussianCoefficients(0.25f).m, 0);
    const std::vector<float> y = VectorLine(x, 0.25f, 1);
    EXPECT_NEAR(y[3], -0.056f, 0.001f);
    EXPECT_NEAR(y[4], 1.108f, 0.001f);
    EXPECT_NEAR(y[5], -0.056f, 0.001f);
}

TEST(RecursiveGaussianLine, ImpulseResponseHasUnitSumAndTheRequestedSpread)
{
    for (float sigma : {3.0f, 5.0f, 20.0f}) {
        std::vector<float> x(401, 0.0f);
        x[200] = 1.0f;
        const std::vector<float> y = VectorLine(x, sigma, 3);
        double sum = 0, second = 0;
        for (int i = 0; i < 401; ++i) {
            sum += y[i];
            second += y[i] * double(i - 200) * double(i - 200);
        }
        EXPECT_NEAR(sum, 1.0, 1e-3) << sigma;
        // The 1995 coefficients spread a little more than σ (about 8 to 11 % here).
        const double spread = std::sqrt(second / sum);
        EXPECT_GT(spread, sigma) << sigma;
        EXPECT_LT(spread, 1.15 * sigma) << sigma;
    }
}

// The vertical blur walks strips of columns down and back up the rows; every column must come out
// exactly as the same line filtered as a row, whatever strip or partial vector it fell into, and
// also for columns shorter than the mirror extension (repeated mirroring) or of a single sample.
TEST(BlurColumns, EqualsTheRowBlurOfTheTransposedImage)
{
    for (int channels : {4, 5, 7}) {
        for (int height : {1, 11, 70}) {
            for (float sigma : {0.25f, 4.0f, 30.0f}) {
                const int width = 37;
                CImgF image, transposed;
                image.Resize(width, height, channels);
                transposed.Resize(height, width, channels);
                uint32_t state = 11;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < channels; ++c)
                            image.At(x, y, c) = transposed.At(y, x, c) = Noise(state);

                const GaussianCoefficients coefficients = MakeGaussianCoefficients(sigma);
                // Strips of 3 and 1 pixels leave partial vectors inside a row, not only at its end.
                StripBuffers strips;
                for (int x0 = 0, k = 0; x0 < width; ++k) {
                    const int x1 = std::min(width, x0 + (k % 3 == 0   ? StripPixels(height, channels, coefficients)
                                                         : k % 3 == 1 ? 3
                                                                      : 1));
                    BlurColumns(image, x0, x1, coefficients, strips);
                    x0 = x1;
                }
                LineBuffer row(static_cast<size_t>(height + LineRoom(coefficients)));
                for (int x = 0; x < width; ++x)
                    BlurRow(transposed.Row(x), height, channels, coefficients, row.Data());

                SCOPED_TRACE(testing::Message()
                             << "channels " << channels << ", height " << height << ", sigma " << sigma);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < channels; ++c)
                            ASSERT_EQ(image.At(x, y, c), transposed.At(y, x, c)) << x << "," << y << "," << c;
            }
        }
    }
}

// A row of wider pixels is filtered four channels at a time; each channel must be the plain line.
TEST(BlurRow, FiltersEachChannelOfWidePixelsAsItsOwnLine)
{
    const int width = 23, channels = 6;
    const float sigma = 3.5f;
    std::vector<float> row(static_cast<size_t>(width * channels));
    uint32_t state = 5;
    for (float& v : row)
        v = Noise(state);
    std::vector<float> blurred = row;
    const GaussianCoefficients c = MakeGaussianCoefficients(sigma);
    LineBuffer buffer(static_cast<size_t>(width + LineRoom(c)));
    BlurRow(blurred.data(), width, channels, c, buffer.Data());
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<float> line, got;
        for (int x = 0; x < width; ++x) {
            line.push_back(row[x * channels + ch]);
            got.push_back(blurred[x * channels + ch]);
        }
        SCOPED_TRACE(ch);
        ExpectSameBits(got, ReferenceLine(line, sigma));
    }
}
