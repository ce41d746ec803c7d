// CImgF: the algorithms' working format. 32-bit floats, channels interleaved, rows padded to a
// multiple of four floats and the data 16-byte aligned, so a four-channel pixel is one aligned
// 128-bit vector. Conversions from and to CImg are the only place where samples change
// representation; they do not scale (8-bit 200 becomes 200.0, 16-bit 32768 becomes 32768.0).
#pragma once

#include <cstddef>
#include <cstdint>

class CImg;

class CImgF {
public:
    CImgF() = default;
    ~CImgF() { Free(); }
    CImgF(const CImgF& other);
    CImgF& operator=(const CImgF& other);
    CImgF(CImgF&& other) noexcept { Swap(other); }
    CImgF& operator=(CImgF&& other) noexcept
    {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }

    // Default stride: width × channels rounded up to a multiple of 4.
    static int DefaultStride(int width, int channels);

    // Keeps the storage when height × stride floats fit in it (a working image that shrinks for a
    // smaller block keeps its storage for the next large one); contents are not cleared.
    void Resize(int width, int height, int channels, int stride = -1);
    // Copies height × stride floats; safe when source lies inside this image's own storage.
    void Assign(const float* source, int width, int height, int channels, int stride);
    void Wrap(float* data, int width, int height, int channels, int stride);
    void View(const CImgF& other);
    void Free();
    void Swap(CImgF& other) noexcept;

    void Fill(float value);
    void Multiply(float factor);
    void MinMax(float& min, float& max) const;
    void Normalize(float a, float b);
    // Bilinear value of channel c at (x, y); any position is safe (limited to the image, NaN as 0).
    float Linear(float x, float y, int c) const;

    // Conversions; see SampleConversion.cpp for the rounding and saturation rules.
    void CopyFrom(const CImg& source, int srcX, int srcY, int dstX, int dstY, int w, int h);
    void CopyTo(CImg& destination, int srcX, int srcY, int dstX, int dstY, int w, int h) const;
    // Copies source into this image with its top-left corner at (x, y), clipped to both.
    void draw_image(const CImgF& source, int x, int y, int w = -1, int h = -1);

    bool Empty() const { return m_pData == nullptr || m_iWidth == 0 || m_iHeight == 0 || m_iChannels == 0; }
    size_t FloatCount() const { return static_cast<size_t>(m_iHeight) * static_cast<size_t>(m_iStride); }
    float* Row(int y) const { return m_pData + static_cast<ptrdiff_t>(y) * m_iStride; }
    float* Pixel(int x, int y) const { return Row(y) + static_cast<ptrdiff_t>(x) * m_iChannels; }
    float& At(int x, int y, int c) const { return Pixel(x, y)[c]; }

    float* m_pData = nullptr;
    void* m_pAllocation = nullptr;
    size_t m_iCapacity = 0; // floats the owned storage holds
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iChannels = 0;
    int32_t m_iStride = 0;
    bool m_bOwned = true;
};

// Rows [first, first + count) or columns [first, first + count) of an image as an image of their
// own: a view that shares the pixels.
CImgF RowsView(const CImgF& image, int first, int count);
CImgF ColumnsView(const CImgF& image, int first, int count);
