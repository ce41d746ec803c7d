/*
 * Manages a pixel buffer described by size, stride, bytes per sample and channels, which an image
 * either owns or merely points into. Allocate and Adopt produce owning images, Wrap and View
 * borrowing ones, and the ownership flag decides whether Free releases the memory. Sizes for new
 * memory pass through CheckedImageBytes before anything is multiplied in 32 bits. The remaining
 * methods work on the pixels row by row through the stride, so they also handle views and padded
 * rows.
 */
#include "common/CImg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "common/Exception.h"
#include "common/Helpers.h"

// Returns height × stride. Negative input throws Exception, while sizes too large to address throw
// bad_alloc. A row of 300 million pixels with 2 bytes and 4 channels needs 2.4 billion bytes, more
// than a 32-bit stride can express, and is refused.
size_t CheckedImageBytes(int64_t width, int64_t height, int64_t bytesPerSample, int64_t channels, int64_t stride)
{
    if (width < 0 || height < 0 || bytesPerSample < 0 || channels < 0 || stride < 0)
        throw Exception(StringPrintf("Invalid image size %lldx%lld, %lld bytes per sample, %lld channels, stride %lld",
                                     static_cast<long long>(width), static_cast<long long>(height),
                                     static_cast<long long>(bytesPerSample), static_cast<long long>(channels),
                                     static_cast<long long>(stride)));
    // Each factor is below 2^31, so products of two fit; check before every further multiplication.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max());
    const uint64_t row = static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerSample);
    // Dividing the limit avoids the overflow that multiplying first and comparing afterwards could
    // hide.
    if (channels != 0 && row > limit / static_cast<uint64_t>(channels))
        throw std::bad_alloc();
    const uint64_t rowBytes = row * static_cast<uint64_t>(channels);
    if (rowBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc(); // a stride is a 32-bit integer
    const uint64_t total = static_cast<uint64_t>(height) * static_cast<uint64_t>(stride);
    if (total > limit)
        throw std::bad_alloc();
    return static_cast<size_t>(total);
}

size_t CImg::ByteCount() const
{
    // Wrap stores its values unchecked, so a negative height or stride counts as zero here and
    // does not turn into a huge size_t.
    return static_cast<size_t>(std::max(m_iHeight, 0)) * static_cast<size_t>(std::max(m_iStride, 0));
}

void CImg::Allocate(int width, int height, int bytesPerSample, int channels, int stride)
{
    // The old pixels are gone from here on, even if the new allocation throws; the image is then
    // empty.
    Free();
    if (stride == -1) {
        // A stride of -1 asks for packed rows. This call checks the row size alone, so the int
        // product below cannot overflow: 1000 pixels × 2 bytes × 3 channels gives 6000.
        CheckedImageBytes(width, 1, bytesPerSample, channels, 0);
        stride = width * bytesPerSample * channels;
    }
    const size_t bytes = CheckedImageBytes(width, height, bytesPerSample, channels, stride);
    // malloc(0) may return null, which would look like a failure, so an empty image still gets one
    // byte. The memory is not initialized.
    uint8_t* data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
    if (!data)
        throw std::bad_alloc();
    m_pData = data;
    m_iWidth = width;
    m_iHeight = height;
    m_iStride = stride;
    m_iBytesPerSample = bytesPerSample;
    m_iChannels = channels;
    m_bOwned = true;
}

// Copies the layout, not the pixels. The stride is taken over too, so the like of a narrow view
// gets rows as long as those of the view's source.
void CImg::AllocateLike(const CImg& other)
{
    Allocate(other.m_iWidth, other.m_iHeight, other.m_iBytesPerSample, other.m_iChannels, other.m_iStride);
}

// The data must come from malloc, because Free will hand it to std::free.
void CImg::Adopt(uint8_t* data, int width, int height, int bytesPerSample, int channels, int stride)
{
    Wrap(data, width, height, bytesPerSample, channels, stride);
    m_bOwned = true;
}

void CImg::Wrap(uint8_t* data, int width, int height, int bytesPerSample, int channels, int stride)
{
    // When the pointer is the image's own buffer, freeing it would leave the new description
    // pointing at released memory.
    if (data != m_pData)
        Free();
    m_pData = data;
    m_iWidth = width;
    m_iHeight = height;
    m_iStride = stride;
    m_iBytesPerSample = bytesPerSample;
    m_iChannels = channels;
    m_bOwned = false;
}

// Makes this image a window into source, whose memory must outlive it. The rectangle is cut to the
// source, and a w or h of -1 reaches to the edge: at x = 90 in a width of 100, a w of 20 becomes
// 10.
void CImg::View(const CImg& source, int x, int y, int w, int h)
{
    x = std::clamp(x, 0, source.m_iWidth);
    y = std::clamp(y, 0, source.m_iHeight);
    if (w == -1 || w > source.m_iWidth - x)
        w = source.m_iWidth - x;
    if (h == -1 || h > source.m_iHeight - y)
        h = source.m_iHeight - y;
    w = std::max(w, 0);
    h = std::max(h, 0);
    uint8_t* data = source.m_pData ? source.m_pData + static_cast<ptrdiff_t>(y) * source.m_iStride +
                                         static_cast<ptrdiff_t>(x) * source.m_iBytesPerSample * source.m_iChannels
                                   : nullptr;
    const int stride = source.m_iStride, bytes = source.m_iBytesPerSample, channels = source.m_iChannels;
    if (&source != this)
        Free();
    m_pData = data;
    m_iWidth = w;
    m_iHeight = h;
    m_iStride = stride;
    m_iBytesPerSample = bytes;
    m_iChannels = channels;
    m_bOwned = false;
}

// Resetting the fields makes a repeated call harmless. Borrowed memory is only forgotten.
void CImg::Free()
{
    if (m_bOwned)
        std::free(m_pData);
    m_pData = nullptr;
    m_iWidth = m_iHeight = m_iStride = m_iBytesPerSample = m_iChannels = 0;
    m_bOwned = false;
}

// The ownership flag travels with its pointer, so each buffer is still freed once.
void CImg::Swap(CImg& other) noexcept
{
    std::swap(m_pData, other.m_pData);
    std::swap(m_iWidth, other.m_iWidth);
    std::swap(m_iHeight, other.m_iHeight);
    std::swap(m_iStride, other.m_iStride);
    std::swap(m_iBytesPerSample, other.m_iBytesPerSample);
    std::swap(m_iChannels, other.m_iChannels);
    std::swap(m_bOwned, other.m_bOwned);
}

void CImg::CopyFrom(const CImg& src, int srcX, int srcY, int dstX, int dstY, int w, int h)
{
    if (src.m_iBytesPerSample != m_iBytesPerSample)
        throw Exception("CopyFrom: incompatible m_iBytesPerPixel"); // the message keeps the old name
    if (src.m_iChannels != m_iChannels)
        throw Exception("CopyFrom: incompatible m_iChannels");
    // The size is cut to what both images have left: 30 columns from x = 90 of a 100-wide source
    // become 10. Negative offsets are not cut; they copy nothing.
    w = std::min({w, src.m_iWidth - srcX, m_iWidth - dstX});
    h = std::min({h, src.m_iHeight - srcY, m_iHeight - dstY});
    if (w <= 0 || h <= 0 || srcX < 0 || srcY < 0 || dstX < 0 || dstY < 0)
        return;
    const size_t pixelBytes = static_cast<size_t>(m_iBytesPerSample) * m_iChannels;
    const size_t rowBytes = static_cast<size_t>(w) * pixelBytes;
    for (int row = 0; row < h; ++row)
        std::memmove(Row(dstY + row) + dstX * pixelBytes, src.Row(srcY + row) + srcX * pixelBytes, rowBytes);
}

void CImg::ConvertTo8BPP()
{
    if (m_iBytesPerSample == 1)
        return;
    if (m_iBytesPerSample != 2)
        throw Exception("CImg::ConvertTo8BPP: invalid iBytesPerChannel");
    const int samples = m_iWidth * m_iChannels;
    for (int y = 0; y < m_iHeight; ++y) {
        uint8_t* row = Row(y);
        // Forward in place is safe: sample j's byte lands at or before its own 16-bit slot.
        for (int j = 0; j < samples; ++j) {
            uint16_t v;
            std::memcpy(&v, row + 2 * j, 2);
            // Treats 32768 as full scale: 16384 gives 32768 / 257 = 127, 32768 gives 255, and
            // anything higher is held at 255.
            row[j] = static_cast<uint8_t>(std::min(2u * v / 257u, 255u));
        }
    }
    // The stride stays as it was, so the rows keep their places and simply have unused bytes at
    // the end.
    m_iBytesPerSample = 1;
}

// Despite the name, outside = false clears the inside of the rectangle. It writes one byte per
// pixel, so it suits images with one 8-bit channel. Bottom and right are exclusive: with width 10,
// left 3 and right 7, a row inside loses bytes 0–2 and 7–9, or 3–6 when outside is false.
void CImg::ClearOutside(int top, int bottom, int left, int right, bool outside)
{
    top = std::clamp(top, 0, m_iHeight);
    bottom = std::clamp(bottom, 0, m_iHeight);
    left = std::clamp(left, 0, m_iWidth);
    right = std::clamp(right, 0, m_iWidth);
    for (int y = 0; y < m_iHeight; ++y) {
        uint8_t* row = Row(y);
        const bool rowInside = y >= top && y < bottom;
        if (outside) {
            // Rows above or below the rectangle, and all rows when it is empty, lie wholly
            // outside.
            if (!rowInside || left >= right) {
                std::memset(row, 0, static_cast<size_t>(m_iWidth));
            } else {
                std::memset(row, 0, static_cast<size_t>(left));
                std::memset(row + right, 0, static_cast<size_t>(m_iWidth - right));
            }
        } else if (rowInside && left < right) {
            std::memset(row + left, 0, static_cast<size_t>(right - left));
        }
    }
}
