#include "filterhost/PngRowUnfilter.h"

#include <emmintrin.h>

#include <cstring>
#include <memory>
#include <utility>

#include "filterhost/PngPaeth.h"

namespace filterhost {
namespace {

constexpr size_t kTail = 16; // room after a row for a pixel's whole 8-byte load and store
constexpr int kRowsPerStopQuestion = 64;

__m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
__m128i Widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }

// Sub (1), average (3) or Paeth (4), a pixel at a time: each depends on its left neighbour, which
// stays in a register as 16-bit lanes. A pixel's loads and store reach past it by at most
// 8 − bpp bytes: into the next row of the data, or the room after the data and after the rows.
template <int Filter>
void UnfilterPixels(const uint8_t* x, const uint8_t* above, uint8_t* out, size_t n, size_t bpp)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += bpp) {
        const __m128i b = Widen(Load8(above + i)), v = Widen(Load8(x + i));
        if constexpr (Filter == 1)
            a = _mm_and_si128(_mm_add_epi16(v, a), low);
        else if constexpr (Filter == 3)
            a = _mm_and_si128(_mm_add_epi16(v, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), low);
        else
            a = _mm_and_si128(_mm_add_epi16(v, PaethLanes(a, b, c)), low);
        c = b;
        Store8(out + i, _mm_packus_epi16(a, a));
    }
}

// One row: x the filtered bytes, above the row above, out the row (both with kTail bytes of room
// after them).
void UnfilterRow(int filter, const uint8_t* x, const uint8_t* above, uint8_t* out, size_t n, size_t bpp)
{
    switch (filter) {
    case 0:
        std::memcpy(out, x, n);
        return;
    case 2: {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i))));
        for (; i < n; ++i)
            out[i] = static_cast<uint8_t>(x[i] + above[i]);
        return;
    }
    default:
        break;
    }
    if (filter == 1)
        UnfilterPixels<1>(x, above, out, n, bpp);
    else if (filter == 3)
        UnfilterPixels<3>(x, above, out, n, bpp);
    else
        UnfilterPixels<4>(x, above, out, n, bpp);
}

} // namespace

bool PngFilterBytesValid(const uint8_t* data, size_t rowBytes, int height)
{
    for (int y = 0; y < height; ++y)
        if (data[static_cast<size_t>(y) * (rowBytes + 1)] > 4)
            return false;
    return true;
}

PngRowUnfilter::PngRowUnfilter(size_t rowBytes, int bytesPerPixel, bool swapBytes)
    : m_nBytes(rowBytes), m_nBpp(static_cast<size_t>(bytesPerPixel)), m_bSwapBytes(swapBytes),
      m_Rows(std::make_unique<uint8_t[]>(2 * (rowBytes + kTail))), // zeros: above the first row too
      m_pRow(m_Rows.get()), m_pAbove(m_Rows.get() + rowBytes + kTail)
{
}

bool PngRowUnfilter::Unfilter(uint8_t* data, int y)
{
    const size_t n = m_nBytes;
    // Row y's filtered bytes lie behind where it goes, so writing it spoils no later row.
    const uint8_t* filtered = data + static_cast<size_t>(y) * (n + 1);
    if (filtered[0] > 4)
        return false;
    UnfilterRow(filtered[0], filtered + 1, m_pAbove, m_pRow, n, m_nBpp);
    uint8_t* out = data + static_cast<size_t>(y) * n;
    if (!m_bSwapBytes) {
        std::memcpy(out, m_pRow, n);
    } else {
        for (size_t i = 0; i + 1 < n; i += 2) {
            out[i] = m_pRow[i + 1];
            out[i + 1] = m_pRow[i];
        }
    }
    std::swap(m_pRow, m_pAbove);
    return true;
}

bool UnfilterPngRows(uint8_t* data, size_t rowBytes, int height, int bytesPerPixel, bool swapBytes, bool (*stop)())
{
    PngRowUnfilter unfilter(rowBytes, bytesPerPixel, swapBytes);
    for (int y = 0; y < height; ++y) {
        if (stop && y % kRowsPerStopQuestion == 0 && stop())
            return false;
        if (!unfilter.Unfilter(data, y))
            return false;
    }
    return true;
}

} // namespace filterhost
