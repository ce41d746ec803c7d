// CImg: 8- or 16-bit samples, channels interleaved, rows at a byte stride. It either owns its buffer
// or views someone else's (the host's pixels, a pipe buffer, a mask). A mask is a CImg with one
// byte per sample and one channel; non-zero means selected. An empty image has width or height 0.
#pragma once

#include <cstddef>
#include <cstdint>

class CImg {
public:
    CImg() = default;
    ~CImg() { Free(); }
    CImg(const CImg&) = delete;
    CImg& operator=(const CImg&) = delete;
    CImg(CImg&& other) noexcept { Swap(other); }
    CImg& operator=(CImg&& other) noexcept
    {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }

    // Allocates height × stride bytes, not cleared. Stride −1 means width × bytes per sample × channels.
    void Allocate(int width, int height, int bytesPerSample, int channels, int stride = -1);
    void AllocateLike(const CImg& other);
    void Adopt(uint8_t* data, int width, int height, int bytesPerSample, int channels, int stride);
    void Wrap(uint8_t* data, int width, int height, int bytesPerSample, int channels, int stride);
    // A view of a rectangle of source; x and y are limited to the source, w and h (−1 = to the edge)
    // to what remains of it.
    void View(const CImg& source, int x, int y, int w = -1, int h = -1);
    void Free();
    void Swap(CImg& other) noexcept;

    // Byte copy of a rectangle between images of the same format, clipped to both images.
    void CopyFrom(const CImg& source, int srcX, int srcY, int dstX, int dstY, int w, int h);
    // 16-bit samples to 8-bit in place (⌊2v/257⌋, so the host's 32768 gives 255); the stride is kept.
    void ConvertTo8BPP();
    // One-byte images only: with outside true, zero everything outside rows top … bottom−1 and
    // columns left … right−1; otherwise zero everything inside that rectangle.
    void ClearOutside(int top, int bottom, int left, int right, bool outside);

    bool Empty() const { return m_iWidth == 0 || m_iHeight == 0; }
    int RowBytes() const { return m_iWidth * m_iBytesPerSample * m_iChannels; }
    // height × stride, the bytes the image spans.
    size_t ByteCount() const;
    uint8_t* Row(int y) const { return m_pData + static_cast<ptrdiff_t>(y) * m_iStride; }

    uint8_t* m_pData = nullptr;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iStride = 0;
    int32_t m_iBytesPerSample = 0; // of one channel of one pixel
    int32_t m_iChannels = 0;
    bool m_bOwned = false;
};

// height × stride (or a row of width × bytes × channels) in bytes, or std::bad_alloc when the count
// does not fit the address space. Negative sizes are refused with an Exception naming them.
size_t CheckedImageBytes(int64_t width, int64_t height, int64_t bytesPerSample, int64_t channels, int64_t stride);
