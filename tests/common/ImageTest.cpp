/*
 * Checks the integer-sample image CImg and the float image CImgF: storage, copying between them,
 * clipping and the arithmetic on floats. Tests fill small images with known samples, run one
 * operation and compare the result with values worked out by hand or by a plain loop. Samples
 * widen to float through CopyFrom and narrow back through CopyTo, so several tests follow that
 * path in both directions. CImg strides count bytes while CImgF strides count floats, which
 * matters wherever a test indexes m_pData directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/CImg.h"
#include "common/CImgF.h"
#include "common/Exception.h"
#include "support/TestImages.h"

namespace {

// Values go into consecutive bytes from the start, without regard to the stride, and the remaining
// bytes are zero. There is no bound check, so a caller must not list more values than the image
// has bytes.
CImg Make8(int w, int h, int channels, std::initializer_list<uint8_t> values = {})
{
    CImg img;
    img.Allocate(w, h, 1, channels);
    std::memset(img.m_pData, 0, img.ByteCount());
    size_t i = 0;
    for (uint8_t v : values)
        img.m_pData[i++] = v;
    return img;
}

// x and c are counted in samples, so the offset is doubled to get bytes. Copying the two bytes out
// avoids reading a byte buffer through a wider pointer type.
uint16_t Sample16(const CImg& img, int x, int y, int c)
{
    uint16_t v;
    std::memcpy(&v, img.Row(y) + (x * img.m_iChannels + c) * 2, 2);
    return v;
}

} // namespace

// The stride is width times channels, rounded up to a multiple of four: 3 becomes 4, 12 stays 12,
// 15 becomes 16. Together with the 16-byte alignment of the first float, this puts the start of
// every row on a 16-byte boundary.
TEST(CImgF, DefaultStrideRoundsUpToFourFloats)
{
    CImgF a;
    a.Resize(3, 2, 1);
    EXPECT_EQ(a.m_iStride, 4);
    a.Resize(3, 2, 4);
    EXPECT_EQ(a.m_iStride, 12);
    a.Resize(5, 1, 3);
    EXPECT_EQ(a.m_iStride, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.m_pData) % 16, 0u);
}

// The float count decides, not the shape: 4x4x4 and 8x2x4 both need 64 floats, while 8x3x4 needs
// 96 and outgrows the storage. Shrinking to 24 floats must not give up the capacity of 64, or the
// return to the first size would have to allocate again.
TEST(CImgF, ResizeKeepsStorageWhileTheFloatsFit)
{
    CImgF a;
    a.Resize(4, 4, 4);
    float* before = a.m_pData;
    a.Resize(8, 2, 4);
    EXPECT_EQ(a.m_pData, before);
    a.Resize(2, 3, 4); // smaller: the same storage
    EXPECT_EQ(a.m_pData, before);
    EXPECT_EQ(a.FloatCount(), 24u);
    a.Resize(4, 4, 4); // back to the first size: still fits
    EXPECT_EQ(a.m_pData, before);
    a.Resize(8, 3, 4); // larger: new storage, every float of it writable
    a.Fill(1.0f);
    EXPECT_EQ(a.FloatCount(), 96u);
    const CImgF copy = a; // a copy holds just what it needs
    EXPECT_EQ(copy.m_iCapacity, 96u);
}

TEST(CImgF, CopyFromFewerChannelsWritesOnlyThoseChannels)
{
    CImg grey = Make8(2, 1, 1, {7, 9});
    CImgF f;
    f.Resize(2, 1, 4);
    f.Fill(-1.0f);
    // The arguments are the source position, the destination position, then the size. The fill of
    // -1 beforehand reveals a write to channels 1 to 3.
    f.CopyFrom(grey, 0, 0, 0, 0, 2, 1);
    EXPECT_EQ(f.At(0, 0, 0), 7.0f);
    EXPECT_EQ(f.At(1, 0, 0), 9.0f);
    for (int c = 1; c < 4; ++c) {
        EXPECT_EQ(f.At(0, 0, c), -1.0f);
        EXPECT_EQ(f.At(1, 0, c), -1.0f);
    }
}

struct RoundCase {
    float value;
    // Bytes per sample of the target, 1 or 2, which sets the upper limit to 255 or 65535.
    int bytes;
    int expected;
};

class CopyToRounding : public ::testing::TestWithParam<RoundCase> {};

// Negative values and NaN saturate at 0 instead of wrapping into their low bits.
TEST_P(CopyToRounding, RoundsHalfAwayAndSaturates)
{
    const RoundCase rc = GetParam();
    // 37 pixels of 4 channels: the 16-wide, 4-wide and single-sample paths all see the value.
    const int w = 37;
    CImgF f;
    f.Resize(w, 1, 4);
    f.Fill(rc.value);
    CImg out;
    out.Allocate(w, 1, rc.bytes, 4);
    f.CopyTo(out, 0, 0, 0, 0, w, 1);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
            const int got = rc.bytes == 1 ? out.Row(0)[x * 4 + c] : Sample16(out, x, 0, c);
            ASSERT_EQ(got, rc.expected) << "value " << rc.value << " at " << x << "," << c;
        }
    // And through the channel-by-channel path (three channels into four).
    CImg out3;
    out3.Allocate(w, 1, rc.bytes, 3);
    f.CopyTo(out3, 0, 0, 0, 0, w, 1);
    // Sample 5 of a three-channel row is pixel 1, channel 2, the same one the 16-bit branch reads.
    const int got = rc.bytes == 1 ? out3.Row(0)[5] : Sample16(out3, 1, 0, 2);
    EXPECT_EQ(got, rc.expected);
}

// 0.5, 254.5 and 65534.5 tell rounding half away from zero from rounding half to even, which would
// give 0, 254 and 65534. 32768 lies just above the signed 16-bit maximum, so narrowing with signed
// saturation would stop at 32767.
INSTANTIATE_TEST_SUITE_P(
    Values, CopyToRounding,
    ::testing::Values(RoundCase{254.5f, 1, 255}, RoundCase{255.49f, 1, 255}, RoundCase{300.0f, 1, 255},
                      RoundCase{0.49f, 1, 0}, RoundCase{0.5f, 1, 1}, RoundCase{127.5f, 1, 128}, RoundCase{-0.5f, 1, 0},
                      RoundCase{-300.0f, 1, 0}, RoundCase{std::numeric_limits<float>::quiet_NaN(), 1, 0},
                      RoundCase{std::numeric_limits<float>::infinity(), 1, 255}, RoundCase{70000.0f, 2, 65535},
                      RoundCase{32768.0f, 2, 32768}, RoundCase{65534.5f, 2, 65535}, RoundCase{40000.4f, 2, 40000},
                      RoundCase{-0.5f, 2, 0}, RoundCase{std::numeric_limits<float>::quiet_NaN(), 2, 0},
                      RoundCase{-std::numeric_limits<float>::infinity(), 2, 0}));

// A float holds every 16-bit integer exactly, so widening and narrowing must be lossless. All
// values sit in a single row, 64 or 16384 pixels of four channels, which lets the loops index the
// data flat.
TEST(CImgF, RoundTripOfEverySampleValue)
{
    for (int bytes : {1, 2}) {
        const int count = bytes == 1 ? 256 : 65536;
        CImg img;
        img.Allocate(count / 4, 1, bytes, 4);
        for (int i = 0; i < count; ++i) {
            if (bytes == 1)
                img.m_pData[i] = static_cast<uint8_t>(i);
            else
                reinterpret_cast<uint16_t*>(img.m_pData)[i] = static_cast<uint16_t>(i);
        }
        CImgF f;
        f.Resize(img.m_iWidth, 1, 4);
        f.CopyFrom(img, 0, 0, 0, 0, img.m_iWidth, 1);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(f.m_pData[i], static_cast<float>(i));
        CImg back;
        back.AllocateLike(img);
        f.CopyTo(back, 0, 0, 0, 0, img.m_iWidth, 1);
        EXPECT_EQ(std::memcmp(back.m_pData, img.m_pData, img.ByteCount()), 0) << bytes;
    }
}

// Rows of every length around the vector loops' widths (16 and 4 samples), at an offset into the
// image, in both sample types: widening gives each sample's value, in the same layout and into four
// channels; narrowing the widened values gives the samples back.
TEST(CImgF, ConversionsOfOddRowsAndOffsetsInBothSampleTypes)
{
    for (int bytes : {1, 2}) {
        for (int channels : {3, 4}) {
            for (int width : {1, 5, 7, 19}) {
                SCOPED_TRACE(testing::Message() << bytes << " bytes, " << channels << " channels, width " << width);
                const CImg source = testsupport::Pattern(width + 3, 4, channels, bytes);
                auto sample = [&](int x, int y, int c) {
                    const int i = x * channels + c;
                    return bytes == 1 ? source.Row(y)[i] : reinterpret_cast<const uint16_t*>(source.Row(y))[i];
                };
                for (int floatChannels : {channels, 4}) {
                    CImgF f;
                    f.Resize(width + 1, 3, floatChannels);
                    f.Fill(-1.0f);
                    // Reads from pixel (2, 1) and writes from pixel (1, 0). With three float
                    // channels the writing starts at float 3 of a row, off the 16-byte boundary,
                    // so the loops can't rely on aligned addresses there.
                    f.CopyFrom(source, 2, 1, 1, 0, width, 3);
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < width; ++x)
                            for (int c = 0; c < channels; ++c)
                                ASSERT_EQ(f.At(x + 1, y, c), static_cast<float>(sample(x + 2, y + 1, c)))
                                    << x << "," << y;

                    CImg back = testsupport::Copy(source);
                    // Without the zeros, samples that CopyTo failed to write would still hold the
                    // right values from the source.
                    std::memset(back.m_pData, 0, back.ByteCount());
                    CImg region;
                    region.Allocate(width, 3, bytes, channels);
                    region.CopyFrom(source, 2, 1, 0, 0, width, 3);
                    f.CopyTo(back, 1, 0, 2, 1, width, 3);
                    CImg backRegion;
                    backRegion.Allocate(width, 3, bytes, channels);
                    // Cutting the same rectangle out of both images leaves the surrounding pixels
                    // out of the comparison.
                    backRegion.CopyFrom(back, 2, 1, 0, 0, width, 3);
                    EXPECT_TRUE(testsupport::SameBytes(backRegion, region)) << floatChannels << " float channels";
                }
            }
        }
    }
}

// The range 0 to 32768 maps to 0 to 255 with the fraction dropped: 128 * 255 / 32768 is 0.996 and
// gives 0, 129 gives 1.004 and so 1. The conversion works in place and keeps the stride in bytes,
// so later code must step rows by m_iStride and not by the new row length.
TEST(CImg, ConvertTo8BPPMapsTheHostRange)
{
    CImg img;
    img.Allocate(4, 1, 2, 1);
    const uint16_t values[] = {0, 128, 129, 32768};
    std::memcpy(img.m_pData, values, sizeof values);
    const int stride = img.m_iStride;
    img.ConvertTo8BPP();
    EXPECT_EQ(img.m_iBytesPerSample, 1);
    EXPECT_EQ(img.m_iStride, stride);
    EXPECT_EQ(img.m_pData[0], 0);
    EXPECT_EQ(img.m_pData[1], 0);
    EXPECT_EQ(img.m_pData[2], 1);
    EXPECT_EQ(img.m_pData[3], 255);

    CImg bad;
    bad.Allocate(1, 1, 4, 1);
    EXPECT_THROW(bad.ConvertTo8BPP(), Exception);
}

// b differs from a in sample size alone and c in channel count alone, so each message belongs to
// one check. Pixels of c are also three bytes against one, yet the channel message is the one
// expected.
TEST(CImg, CopyFromRefusesOtherFormatsBeforeCopying)
{
    CImg a = Make8(2, 2, 1, {1, 2, 3, 4});
    CImg b;
    b.Allocate(2, 2, 2, 1);
    std::memset(b.m_pData, 0, b.ByteCount());
    try {
        a.CopyFrom(b, 0, 0, 0, 0, 2, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "CopyFrom: incompatible m_iBytesPerPixel");
    }
    // b is all zero, so a surviving 1 shows that the refusal came before this sample was written.
    EXPECT_EQ(a.m_pData[0], 1);
    CImg c = Make8(2, 2, 3);
    try {
        a.CopyFrom(c, 0, 0, 0, 0, 2, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "CopyFrom: incompatible m_iChannels");
    }
}

TEST(CImg, CopyFromClipsToBothImages)
{
    CImg src = Make8(3, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CImg dst = Make8(2, 2, 1);
    // From (1, 1) the source has just 2x2 pixels left of the requested 10x10.
    dst.CopyFrom(src, 1, 1, 0, 0, 10, 10);
    EXPECT_EQ(dst.m_pData[0], 5);
    EXPECT_EQ(dst.m_pData[1], 6);
    EXPECT_EQ(dst.m_pData[2], 8);
    EXPECT_EQ(dst.m_pData[3], 9);
    // Here the destination is the limit: one pixel fits, and source pixel (0, 0) lands in the last
    // byte.
    dst.CopyFrom(src, 0, 0, 1, 1, 10, 10);
    EXPECT_EQ(dst.m_pData[3], 1);
}

TEST(CImg, ViewLimitsTheRectangle)
{
    CImg src = Make8(4, 3, 2);
    CImg v;
    // Without a size the view reaches to the right and bottom edges: 4 - 3 = 1 wide and 3 - 1 = 2
    // high. It points into the pixels of src and doesn't own them, so src must outlive it.
    v.View(src, 3, 1);
    EXPECT_EQ(v.m_iWidth, 1);
    EXPECT_EQ(v.m_iHeight, 2);
    EXPECT_EQ(v.m_pData, src.m_pData + 1 * src.m_iStride + 3 * 2);
    EXPECT_FALSE(v.m_bOwned);
    v.View(src, 10, 10, 5, 5);
    EXPECT_TRUE(v.Empty());
}

TEST(CImg, ClearOutsideAndInside)
{
    CImg m;
    m.Allocate(4, 4, 1, 1);
    std::memset(m.m_pData, 1, 16);
    m.ClearOutside(1, 3, 1, 3, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(m.Row(y)[x], (y >= 1 && y < 3 && x >= 1 && x < 3) ? 1 : 0);
    std::memset(m.m_pData, 1, 16);
    // The row range comes first, then the column range, both with an exclusive end. Clipped to the
    // image this is rows 0 to 1 and columns 2 to 3, and false clears the inside instead of the
    // outside.
    m.ClearOutside(-5, 2, 2, 99, false);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(m.Row(y)[x], (y < 2 && x >= 2) ? 0 : 1);
}

// The first size needs 2^67 bytes, which wraps to 0 in 64 bits, so the overflow must be caught
// before the product is used. The second, 1.28 * 10^12 bytes, doesn't wrap but is still refused. A
// negative width is reported as Exception, not as lack of memory.
TEST(Images, SizesThatDoNotFitThrowOutOfMemory)
{
    CImg img;
    EXPECT_THROW(img.Allocate(1 << 30, 1 << 30, 2, 64), std::bad_alloc);
    EXPECT_THROW(img.Allocate(100000, 100000, 2, 64), std::bad_alloc);
    EXPECT_THROW(img.Allocate(-1, 10, 1, 1), Exception);
    EXPECT_TRUE(img.Empty());
    CImgF f;
    EXPECT_THROW(f.Resize(1 << 30, 1 << 30, 64), std::bad_alloc);
    EXPECT_THROW(f.Resize(1 << 28, 1 << 20, 4), std::bad_alloc);
}

TEST(CImgF, DrawImageWithNegativeOffset)
{
    CImgF src;
    src.Resize(10, 10, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src.At(x, y, 0) = static_cast<float>(y * 10 + x);
    CImgF dst;
    dst.Resize(5, 5, 1);
    dst.Fill(-1);
    // The offset is where the source's corner lands, so destination (0, 0) shows source (2, 3),
    // which is 32.
    dst.draw_image(src, -2, -3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst.At(x, y, 0), static_cast<float>((y + 3) * 10 + x + 2));

    CImgF four;
    four.Resize(2, 2, 4);
    EXPECT_THROW(dst.draw_image(four, 0, 0), Exception);
}

TEST(CImgF, NormalizeMinMaxMultiply)
{
    CImgF f;
    f.Resize(3, 1, 1);
    f.Fill(7.0f);
    // A constant image has no range to divide by; it goes to the lower bound.
    f.Normalize(0, 255);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(f.At(x, 0, 0), 0.0f);

    f.At(0, 0, 0) = 1;
    f.At(1, 0, 0) = 2;
    f.At(2, 0, 0) = 3;
    f.m_pData[3] = 1000; // padding beyond the row is not part of MinMax
    float lo, hi;
    f.MinMax(lo, hi);
    EXPECT_EQ(lo, 1.0f);
    EXPECT_EQ(hi, 3.0f);
    f.Normalize(0, 10);
    EXPECT_EQ(f.At(0, 0, 0), 0.0f);
    EXPECT_EQ(f.At(1, 0, 0), 5.0f);
    EXPECT_EQ(f.At(2, 0, 0), 10.0f);

    CImgF empty;
    // lo and hi still hold 1 and 3, so an empty image must set both to 0.
    empty.MinMax(lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);

    CImgF v;
    v.Resize(3, 2, 4);
    for (size_t i = 0; i < v.FloatCount(); ++i)
        v.m_pData[i] = static_cast<float>(i);
    v.Multiply(0.5f);
    // The last float: the second row starts at 12, and 12 + 8 + 3 = 23, halved to 11.5.
    EXPECT_EQ(v.At(2, 1, 3), 0.5f * (12 + 2 * 4 + 3));
}

TEST(CImgF, LinearInterpolatesAndStaysInsideForAnyPosition)
{
    CImgF f;
    f.Resize(2, 2, 1);
    f.At(0, 0, 0) = 0;
    f.At(1, 0, 0) = 10;
    f.At(0, 1, 0) = 20;
    f.At(1, 1, 0) = 30;
    EXPECT_FLOAT_EQ(f.Linear(0.5f, 0.5f, 0), 15.0f);
    EXPECT_FLOAT_EQ(f.Linear(0.25f, 0.0f, 0), 2.5f);
    EXPECT_EQ(f.Linear(1.0f, 1.0f, 0), 30.0f);
    // Positions are clamped per axis, here to (0, 1). At the far edge the next column or row lies
    // outside, so it must not be read.
    EXPECT_EQ(f.Linear(-3.0f, 9.0f, 0), 20.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Comparisons with NaN are false, so the clamp has to turn it into 0 before the position
    // becomes an index.
    EXPECT_EQ(f.Linear(nan, nan, 0), 0.0f);
    EXPECT_EQ(f.Linear(inf, -inf, 0), 10.0f);
}

TEST(CImgF, AssignFromItsOwnStorageAndCopies)
{
    CImgF f;
    f.Resize(4, 4, 1);
    for (size_t i = 0; i < f.FloatCount(); ++i)
        f.m_pData[i] = static_cast<float>(i);
    // The source is the image's own rows 2 and 3, floats 8 to 15. Freeing or overwriting the
    // storage before they are copied would lose them.
    f.Assign(f.Row(2), 4, 2, 1, 4);
    EXPECT_EQ(f.m_iHeight, 2);
    EXPECT_EQ(f.At(0, 0, 0), 8.0f);
    EXPECT_EQ(f.At(3, 1, 0), 15.0f);

    CImgF copy(f);
    EXPECT_NE(copy.m_pData, f.m_pData);
    EXPECT_EQ(copy.At(3, 1, 0), 15.0f);
    EXPECT_TRUE(copy.m_bOwned);
}
