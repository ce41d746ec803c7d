#include "ui/ConvertToDisplay.h"

#include <algorithm>

#include "common/Assert.h"

namespace {

template <class Sample>
uint8_t To8(Sample v)
{
    if constexpr (sizeof(Sample) == 1)
        return v;
    else
        return static_cast<uint8_t>(std::min(2u * v / 257u, 255u));
}

template <class Sample>
void ConvertRows(const CImg& source, const PlaneLayout& layout, CImg& display)
{
    const int channels = source.m_iChannels;
    const int colour = layout.colourPlanes;
    // The transparency sample only when the host says it follows and the pixel holds it.
    const int alphaIndex = layout.transparency && colour >= 1 && colour < channels ? colour : -1;
    for (int y = 0; y < source.m_iHeight; ++y) {
        const Sample* in = reinterpret_cast<const Sample*>(source.Row(y));
        uint8_t* out = display.Row(y);
        for (int x = 0; x < source.m_iWidth; ++x, in += channels, out += 4) {
            uint8_t red, green, blue;
            if (colour == 3 && channels >= 3) {
                red = To8(in[0]);
                green = To8(in[1]);
                blue = To8(in[2]);
            } else if (colour == 4 && channels >= 4) {
                // The host keeps CMYK with 255 for no ink: each of red, green, blue is the
                // remaining light of its ink times that of black.
                const unsigned k = To8(in[3]);
                red = static_cast<uint8_t>(To8(in[0]) * k / 255u);
                green = static_cast<uint8_t>(To8(in[1]) * k / 255u);
                blue = static_cast<uint8_t>(To8(in[2]) * k / 255u);
            } else {
                red = green = blue = To8(in[0]);
            }
            out[0] = blue;
            out[1] = green;
            out[2] = red;
            out[3] = alphaIndex >= 0 ? To8(in[alphaIndex]) : 255;
        }
    }
}

} // namespace

void AllocateDisplayImage(CImg& image, int width, int height) { image.Allocate(width, height, 1, 4); }

void ConvertToDisplay(const CImg& source, const PlaneLayout& layout, CImg& display)
{
    CALMORA_ASSERT(display.m_iWidth == source.m_iWidth && display.m_iHeight == source.m_iHeight);
    CALMORA_ASSERT(display.m_iBytesPerSample == 1 && display.m_iChannels == 4);
    if (source.Empty())
        return;
    CALMORA_ASSERT(source.m_iChannels >= 1);
    if (source.m_iBytesPerSample == 2)
        ConvertRows<uint16_t>(source, layout, display);
    else
        ConvertRows<uint8_t>(source, layout, display);
}
