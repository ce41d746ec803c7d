// CImgF's storage: allocation, views, and the whole-image operations on floats. The conversions
// from and to CImg samples are in SampleConversion.cpp.
#include "common/CImgF.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "common/CImg.h"
#include "common/Exception.h"
#include "common/Helpers.h"
#include "common/LargeAllocation.h"

namespace {

// n floats of storage plus 16 for the alignment, or bad_alloc when that does not fit.
void* AllocateFloats(size_t n, float*& aligned)
{
    // Taking the 16 spare floats off the limit keeps (n + 16) * sizeof(float) within ptrdiff_t, so
    // the size below cannot wrap round to a small block.
    const size_t limit = std::numeric_limits<ptrdiff_t>::max() / sizeof(float) - 16;
    if (n > limit)
        throw std::bad_alloc();
    void* block = AllocateLarge((n + 16) * sizeof(float));
    if (!block)
        throw std::bad_alloc();
    // Rounds up to a multiple of 16, so 0x1008 becomes 0x1010 and at most 15 of the 64 spare bytes
    // are lost. The caller must keep block as well, since that is the pointer FreeLarge needs.
    const uintptr_t address = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
    aligned = reinterpret_cast<float*>(address);
    return block;
}

size_t CheckedFloatCount(int width, int height, int channels, int stride)
{
    if (width < 0 || height < 0 || channels < 0 || stride < 0)
        throw Exception(
            StringPrintf("Invalid float image size %ix%i, %i channels, stride %i", width, height, channels, stride));
    // In 64 bits: on a 32-bit system the product of two ints can wrap a size_t.
    const uint64_t n = static_cast<uint64_t>(height) * static_cast<uint64_t>(stride);
    if (n > std::numeric_limits<size_t>::max())
        throw std::bad_alloc();
    return static_cast<size_t>(n);
}

} // namespace

// 5 pixels of 3 channels give 15, then 18 & ~3 = 16. The sum must fit an int, which Resize checks
// beforehand.
int CImgF::DefaultStride(int width, int channels) { return (width * channels + 3) & ~3; }

CImgF::CImgF(const CImgF& other)
{
    if (other.m_pData)
        Assign(other.m_pData, other.m_iWidth, other.m_iHeight, other.m_iChannels, other.m_iStride);
}

CImgF& CImgF::operator=(const CImgF& other)
{
    if (this != &other) {
        if (other.m_pData)
            Assign(other.m_pData, other.m_iWidth, other.m_iHeight, other.m_iChannels, other.m_iStride);
        else
            Free();
    }
    return *this;
}

void CImgF::Resize(int width, int height, int channels, int stride)
{
    // The margin of 3 is what DefaultStride adds before rounding. A negative height is left to
    // CheckedFloatCount, which throws Exception instead.
    if (width < 0 || channels < 0 || static_cast<int64_t>(width) * channels > std::numeric_limits<int32_t>::max() - 3)
        throw std::bad_alloc();
    if (stride == -1)
        stride = DefaultStride(width, channels);
    const size_t n = CheckedFloatCount(width, height, channels, stride);
    // A view never reuses the memory it points at; it gets storage of its own. The new block is
    // allocated before Free, so a failed allocation leaves the image as it was.
    if (!m_bOwned || !m_pAllocation || n > m_iCapacity) {
        float* aligned = nullptr;
        void* block = AllocateFloats(n, aligned);
        Free();
        m_pAllocation = block;
        m_pData = aligned;
        m_iCapacity = n;
    }
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_iStride = stride;
    m_bOwned = true;
}

void CImgF::Assign(const float* source, int width, int height, int channels, int stride)
{
    const size_t n = CheckedFloatCount(width, height, channels, stride);
    float* aligned = nullptr;
    void* block = AllocateFloats(n, aligned);
    // With n = 0 source may be null, which memcpy does not accept.
    if (n)
        std::memcpy(aligned, source, n * sizeof(float));
    Free(); // after the copy, since source may lie inside the old storage
    m_pAllocation = block;
    m_pData = aligned;
    m_iCapacity = n;
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_iStride = stride;
    m_bOwned = true;
}

// The pixels stay the caller's and must outlive their use here. Free leaves capacity 0 and no
// allocation, so a later Resize allocates instead of writing to data.
void CImgF::Wrap(float* data, int width, int height, int channels, int stride)
{
    Free();
    m_pData = data;
    m_iWidth = width;
    m_iHeight = height;
    m_iChannels = channels;
    m_iStride = stride;
    m_bOwned = false;
}

void CImgF::View(const CImgF& other)
{
    // Wrap would first release the very pixels the view is to show.
    if (&other == this)
        return;
    Wrap(other.m_pData, other.m_iWidth, other.m_iHeight, other.m_iChannels, other.m_iStride);
}

void CImgF::Free()
{
    if (m_bOwned)
        FreeLarge(m_pAllocation);
    m_pAllocation = nullptr;
    m_iCapacity = 0;
    m_pData = nullptr;
    m_iWidth = m_iHeight = m_iChannels = m_iStride = 0;
    m_bOwned = true;
}

void CImgF::Swap(CImgF& other) noexcept
{
    std::swap(m_pData, other.m_pData);
    std::swap(m_pAllocation, other.m_pAllocation);
    std::swap(m_iCapacity, other.m_iCapacity);
    std::swap(m_iWidth, other.m_iWidth);
    std::swap(m_iHeight, other.m_iHeight);
    std::swap(m_iChannels, other.m_iChannels);
    std::swap(m_iStride, other.m_iStride);
    std::swap(m_bOwned, other.m_bOwned);
}

void CImgF::Fill(float value)
{
    if (m_pData)
        std::fill(m_pData, m_pData + FloatCount(), value);
}

void CImgF::Multiply(float factor)
{
    if (!m_pData)
        return;
    const int n = m_iWidth * m_iChannels;
    // With four channels n is a multiple of 4, so the vector loop ends exactly at the row's end.
    // Unaligned loads let it run on wrapped data too.
    const bool vector = m_iChannels == 4 && m_iStride % 4 == 0;
    const __m128 f = _mm_set1_ps(factor);
    for (int y = 0; y < m_iHeight; ++y) {
        float* row = Row(y);
        if (vector) {
            for (int x = 0; x < n; x += 4)
                _mm_storeu_ps(row + x, _mm_mul_ps(_mm_loadu_ps(row + x), f));
        } else {
            for (int i = 0; i < n; ++i)
                row[i] *= factor;
        }
    }
}

void CImgF::MinMax(float& min, float& max) const
{
    min = max = 0.0f;
    if (Empty())
        return;
    min = max = m_pData[0];
    const int n = m_iWidth * m_iChannels;
    for (int y = 0; y < m_iHeight; ++y) {
        const float* row = Row(y);
        for (int i = 0; i < n; ++i) {
            // The running value comes first, so a later NaN sample compares false and leaves it
            // unchanged.
            min = std::min(min, row[i]);
            max = std::max(max, row[i]);
        }
    }
}

void CImgF::Normalize(float a, float b)
{
    float min, max;
    MinMax(min, max);
    // A flat image would divide by zero below. An empty one lands here too, as MinMax gives 0 for
    // both.
    if (max == min) {
        Fill(0.0f);
        return;
    }
    if (a == min && b == max)
        return;
    const float range = max - min, target = b - a;
    const int n = m_iWidth * m_iChannels;
    for (int y = 0; y < m_iHeight; ++y) {
        float* row = Row(y);
        // Samples from 10 to 30 taken to 0 … 1 turn 15 into 5 / 20 * 1 + 0 = 0.25.
        for (int i = 0; i < n; ++i)
            row[i] = (row[i] - min) / range * target + a;
    }
}

float CImgF::Linear(float x, float y, int c) const
{
    // Written so that NaN ends up at 0: a comparison with NaN is false.
    const float maxX = static_cast<float>(m_iWidth - 1), maxY = static_cast<float>(m_iHeight - 1);
    x = x > 0.0f ? (x < maxX ? x : maxX) : 0.0f;
    y = y > 0.0f ? (y < maxY ? y : maxY) : 0.0f;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy);
    // At the last column fx is 0, so the neighbour is the pixel itself and no read passes the
    // edge.
    const int right = fx > 0.0f ? ix + 1 : ix;
    const int lower = fy > 0.0f ? iy + 1 : iy;
    const float p00 = At(ix, iy, c), p10 = At(right, iy, c), p01 = At(ix, lower, c), p11 = At(right, lower, c);
    // With p00 = 0, p10 = 4, p01 = 8, p11 = 20 and both fractions 0.5, this is (8 * 0.5 + 4) * 0.5
    // + 0 + 8 * 0.5 = 8, the mean of the four.
    return ((p00 + p11 - p01 - p10) * fy + (p10 - p00)) * fx + p00 + (p01 - p00) * fy;
}

void CImgF::draw_image(const CImgF& src, int x, int y, int w, int h)
{
    if (Empty())
        return;
    if (w == -1)
        w = src.m_iWidth;
    if (h == -1)
        h = src.m_iHeight;
    if (src.m_iChannels != m_iChannels)
        throw Exception("CImgF::draw_image requires identical formats");
    if (src.Empty() || src.m_pData == m_pData)
        return;
    int srcX = 0, srcY = 0;
    if (y < 0) {
        // y = -3 with h = 10 skips three source rows and leaves h = 7 at y = 0.
        srcY = -y;
        h += y;
        y = 0;
    }
    if (x < 0) {
        srcX = -x;
        w += x;
        x = 0;
    }
    // Also keep within the source, which the callers' rectangles may exceed.
    const int rows = std::min({h, m_iHeight - y, src.m_iHeight - srcY});
    const int cols = std::min({w, m_iWidth - x, src.m_iWidth - srcX});
    if (rows <= 0 || cols <= 0)
        return;
    for (int row = 0; row < rows; ++row)
        std::memcpy(Pixel(x, y + row), src.Pixel(srcX, srcY + row),
                    static_cast<size_t>(cols) * m_iChannels * sizeof(float));
}

// first and count are not checked, so the rows must lie within image, whose pixels must outlive
// the view.
CImgF RowsView(const CImgF& image, int first, int count)
{
    CImgF view;
    view.Wrap(image.Row(first), image.m_iWidth, count, image.m_iChannels, image.m_iStride);
    return view;
}

CImgF ColumnsView(const CImgF& image, int first, int count)
{
    CImgF view;
    // The parent's stride is kept, so each step to the next row passes over the columns left out.
    // The start need not be 16-byte aligned: column 1 of a three-channel image is 3 floats in.
    view.Wrap(image.Row(0) + static_cast<ptrdiff_t>(first) * image.m_iChannels, count, image.m_iHeight,
              image.m_iChannels, image.m_iStride);
    return view;
}
