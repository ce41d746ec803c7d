#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "acutix/RecursiveGaussianLine.h"
#include "common/CImgF.h"
#include "common/SimdPath.h"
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

namespace {

bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Noise in every float of the image's rows, padding included; with `specials`, some lines start
// with a value the filter meets only on bad input (NaN, infinities) and one carries subnormals
// throughout, while the others stay finite.
void FillLines(CImgF& image, uint32_t seed, bool specials)
{
    for (int y = 0; y < image.m_iHeight; ++y)
        for (int i = 0; i < image.m_iStride; ++i)
            image.Row(y)[i] = Noise(seed);
    if (!specials)
        return;
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.0f};
    const int floats = image.m_iWidth * image.m_iChannels;
    for (int y = 0; y < image.m_iHeight; ++y) {
        float* row = image.Row(y);
        if (y % 3 == 1)
            row[(y * 7) % floats] = values[(y / 3) % 4];
        if (y % 5 == 4)
            for (int i = 0; i < floats; ++i)
                row[i] = row[i] * 1e-39f; // subnormal
    }
}

} // namespace

// The wide horizontal blur runs two rows' lines per vector, any number of rows at once, keeps its
// causal results in the rows and loads groups of fewer than four channels lane by lane: each row
// must get exactly the baseline's bits, and the padding after a row's last pixel stays untouched.
TEST(WideLineFilters, RowsGiveTheBaselineBits)
{
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    for (int channels : {1, 3, 4, 5, 7, 8}) {
        for (int width : {1, 2, 3, 13, 37}) {
            for (float sigma : {0.25f, 4.0f, 30.0f}) {
                for (int count : {1, 2, 3, 7, 9}) {
                    SCOPED_TRACE(testing::Message() << "channels " << channels << ", width " << width << ", sigma "
                                                    << sigma << ", rows " << count);
                    const GaussianCoefficients c = MakeGaussianCoefficients(sigma);
                    CImgF wide;
                    wide.Resize(width, count, channels);
                    FillLines(wide, static_cast<uint32_t>(width * 31 + channels * 7 + count), true);
                    CImgF expected = wide;
                    LineBuffer line(static_cast<size_t>(width + LineRoom(c)));
                    for (int y = 0; y < count; ++y)
                        BlurRow(expected.Row(y), width, channels, c, line.Data());

                    std::vector<float*> rows;
                    for (int y = 0; y < count; ++y)
                        rows.push_back(wide.Row(y));
                    WideBuffer buffer;
                    BlurRowsAvx2(rows.data(), count, width, channels, c, buffer);
                    for (int y = 0; y < count; ++y)
                        ASSERT_TRUE(SameBits(wide.Row(y), expected.Row(y), static_cast<size_t>(wide.m_iStride)))
                            << "row " << y;
                }
            }
        }
    }
}

// And against the sample-by-sample filter itself, channel by channel.
TEST(WideLineFilters, RowsMatchTheSampleBySampleFilter)
{
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    const int width = 29, channels = 5, count = 3;
    const float sigma = 6.5f;
    const GaussianCoefficients c = MakeGaussianCoefficients(sigma);
    CImgF image;
    image.Resize(width, count, channels);
    FillLines(image, 17, false);
    const CImgF original = image;
    std::vector<float*> rows = {image.Row(0), image.Row(1), image.Row(2)};
    WideBuffer buffer;
    BlurRowsAvx2(rows.data(), count, width, channels, c, buffer);
    for (int y = 0; y < count; ++y)
        for (int ch = 0; ch < channels; ++ch) {
            std::vector<float> line, got;
            for (int x = 0; x < width; ++x) {
                line.push_back(original.At(x, y, ch));
                got.push_back(image.At(x, y, ch));
            }
            SCOPED_TRACE(testing::Message() << "row " << y << ", channel " << ch);
            ExpectSameBits(got, ReferenceLine(line, sigma));
        }
}

// The wide vertical strip carries eight adjacent floats per vector and ends in a partial one when
// the strip is not a multiple of eight floats: every row it hands over, in the baseline's order,
// must hold the baseline's bits, for columns shorter than the mirror extension too.
TEST(WideLineFilters, ColumnStripGivesTheBaselineBits)
{
    if (!SimdPathRuns(SimdPath::Avx2))
        GTEST_SKIP() << "no AVX2";
    struct Emitted {
        std::vector<int> rows;
        std::vector<float> values;
    };
    for (int height : {1, 2, 11, 70}) {
        for (float sigma : {0.25f, 4.0f, 30.0f}) {
            for (int floats : {1, 3, 4, 7, 8, 9, 20, 64}) {
                SCOPED_TRACE(testing::Message() << "height " << height << ", sigma " << sigma << ", floats " << floats);
                const GaussianCoefficients c = MakeGaussianCoefficients(sigma);
                CImgF image;
                image.Resize(23, height, 4);
                FillLines(image, static_cast<uint32_t>(height * 13 + floats), true);
                const int firstFloat = 5; // not on a vector boundary
                Emitted base, wide;
                StripBuffers strip;
                BlurColumnStrip(image, firstFloat, floats, c, strip, [&](int y, const __m128* values) {
                    base.rows.push_back(y);
                    std::vector<float> row(static_cast<size_t>(StripVectors(floats, 1)) * 4);
                    for (size_t k = 0; k < row.size() / 4; ++k)
                        _mm_storeu_ps(row.data() + 4 * k, values[k]);
                    base.values.insert(base.values.end(), row.begin(), row.begin() + floats);
                });
                WideStripBuffers wideStrip;
                BlurColumnStripWide(image, firstFloat, floats, c, wideStrip, [&](int y, const float* values) {
                    wide.rows.push_back(y);
                    wide.values.insert(wide.values.end(), values, values + floats);
                });
                ASSERT_EQ(wide.rows, base.rows);
                ASSERT_EQ(wide.values.size(), base.values.size());
                ASSERT_TRUE(SameBits(wide.values.data(), base.values.data(), base.values.size()));
            }
        }
    }
}
