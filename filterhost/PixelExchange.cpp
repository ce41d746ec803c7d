#include "filterhost/PixelExchange.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "filterhost/HostError.h"

namespace filterhost {
namespace {

const std::array<uint16_t, 65536>& HostScaleTable()
{
    // Built on first use and then shared; the language makes this initialization thread-safe. It
    // costs 128 KiB and saves a division per sample.
    static const std::array<uint16_t, 65536> table = [] {
        std::array<uint16_t, 65536> t{};
        for (uint32_t v = 0; v < 65536; ++v)
            t[v] = ToHostScale(static_cast<uint16_t>(v));
        return t;
    }();
    return table;
}

// ⌊in + (R − in) × m / 255 + 0.5⌋ for 16-bit samples, R = r × 65535 / 32768, in exact integers.
inline uint16_t Blend16(uint32_t in, uint32_t r, uint32_t m)
{
    constexpr int64_t den = 32768 * 255;
    // R stays multiplied by 32768, so nothing is rounded before the last division. With m at most
    // 255, num cannot be negative and integer division rounds down as wanted. For in = 1000, r =
    // 16384, m = 128, R is 32767.5, the exact blend 16946.04 and the result 16946.
    const int64_t scaledR = r >= 32768 ? int64_t(65535) * 32768 : int64_t(r) * 65535;
    const int64_t num = int64_t(in) * den + (scaledR - int64_t(in) * 32768) * int64_t(m);
    const int64_t out = (2 * num + den) / (2 * den);
    return static_cast<uint16_t>(out > 65535 ? 65535 : out);
}

inline uint8_t Blend8(uint32_t in, uint32_t r, uint32_t m)
{
    // Adding half the divisor before dividing rounds to nearest: in = 100, r = 200, m = 128 gives
    // num = 38300, then 76855 / 510 = 150.
    const int32_t num = int32_t(in) * 255 + (int32_t(r) - int32_t(in)) * int32_t(m);
    const int32_t out = (2 * num + 255) / 510;
    return static_cast<uint8_t>(out > 255 ? 255 : out);
}

} // namespace

HostBuffer MakeHostBuffer(const FileImage& image)
{
    HostBuffer buffer;
    buffer.width = image.width;
    buffer.height = image.height;
    buffer.planes = image.Channels();
    buffer.bytesPerSample = image.BytesPerSample();
    buffer.data = std::make_unique_for_overwrite<uint8_t[]>(buffer.RowBytes() * size_t(buffer.height));
    // The samples are handled as one run, so the image's rows must be packed without padding.
    const size_t samples = size_t(image.width) * size_t(image.height) * size_t(buffer.planes);
    if (image.depth == 16) {
        const auto& table = HostScaleTable();
        const auto* in = reinterpret_cast<const uint16_t*>(image.pixels.get());
        auto* out = reinterpret_cast<uint16_t*>(buffer.data.get());
        for (size_t i = 0; i < samples; ++i)
            out[i] = table[in[i]];
    } else {
        std::memcpy(buffer.data.get(), image.pixels.get(), samples);
    }
    return buffer;
}

HostBuffer TakeHostBuffer(FileImage& image)
{
    if (image.depth == 16)
        return MakeHostBuffer(image);
    HostBuffer buffer;
    buffer.width = image.width;
    buffer.height = image.height;
    buffer.planes = image.Channels();
    buffer.bytesPerSample = 1;
    buffer.data = std::move(image.pixels);
    return buffer;
}

Selection MakeSelection(const FileImage& mask, int width, int height, const std::string& name)
{
    if (mask.mode != FileMode::Grey && mask.mode != FileMode::GreyAlpha)
        throw HostError(name + ": a selection mask must be grey, not " + FileModeName(mask.mode));
    if (mask.width != width || mask.height != height)
        throw HostError(name + ": the mask is " + std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                        " pixels, the image " + std::to_string(width) + " x " + std::to_string(height));
    Selection s;
    s.width = width;
    s.height = height;
    s.data = std::make_unique_for_overwrite<uint8_t[]>(size_t(width) * size_t(height));
    const int step = mask.Channels(); // the alpha sample, if any, is skipped
    // Starts inside out, so it stays empty until a non-zero pixel is met. Bottom and right are
    // exclusive: a lone pixel at x = 3, y = 2 gives top 2, left 3, bottom 3, right 4.
    Rect bounds{height, width, 0, 0};
    for (int y = 0; y < height; ++y) {
        uint8_t* out = s.data.get() + size_t(y) * size_t(width);
        if (mask.depth == 16) {
            const auto* in = reinterpret_cast<const uint16_t*>(mask.Row(y));
            // The largest sum, 65535 × 510 + 65535, still fits 32 bits. Values up to 128 round to
            // 0 and so count as unselected; 129 is the first to become 1.
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>((uint32_t(in[x * step]) * 510u + 65535u) / 131070u);
        } else {
            const uint8_t* in = mask.Row(y);
            for (int x = 0; x < width; ++x)
                out[x] = in[x * step];
        }
        for (int x = 0; x < width; ++x) {
            // Tests the converted byte, not the file's sample, so the bounds agree with the data
            // stored in the selection.
            if (out[x] != 0) {
                bounds.top = std::min(bounds.top, y);
                bounds.bottom = y + 1;
                bounds.left = std::min(bounds.left, x);
                bounds.right = std::max(bounds.right, x + 1);
            }
        }
    }
    if (bounds.Empty())
        throw HostError(name + ": the mask selects nothing (every pixel is 0)");
    s.bounds = bounds;
    return s;
}

FileImage ComposeOutput(const FileImage& in, HostBuffer result, const uint8_t* mask)
{
    // The result buffer must have the input's size, channels and sample width, because both are
    // walked with the same index.
    const int channels = in.Channels();
    const size_t pixels = size_t(in.width) * size_t(in.height);
    if (in.depth == 16) {
        const auto& table = HostScaleTable();
        const auto* src = reinterpret_cast<const uint16_t*>(in.pixels.get());
        auto* dst = reinterpret_cast<uint16_t*>(result.data.get()); // read as r, written as out
        for (size_t p = 0; p < pixels; ++p) {
            const uint32_t m = mask ? mask[p] : 255u;
            for (int c = 0; c < channels; ++c) {
                const size_t i = p * size_t(channels) + size_t(c);
                const uint16_t v = src[i];
                // A plug-in may leave values above 32768. They are set to 65535 below, because
                // from 32769 on r × 131070 no longer fits 32 bits. At full mask 16384 becomes
                // 32768.
                const uint16_t r = dst[i];
                // The host scale has about half as many steps as the file's, so converting back
                // would change untouched samples: 3 and 4 both become 2, which returns as 4.
                // Comparing on the host scale lets the original 3 through.
                if (m == 0 || r == table[v])
                    dst[i] = v;
                else if (m == 255)
                    dst[i] = r >= 32768 ? 65535 : static_cast<uint16_t>((uint32_t(r) * 131070u + 32768u) >> 16);
                else
                    dst[i] = Blend16(v, r, m);
            }
        }
    } else if (mask) {
        const uint8_t* src = in.pixels.get();
        uint8_t* dst = result.data.get();
        for (size_t p = 0; p < pixels; ++p) {
            const uint32_t m = mask[p];
            if (m == 255)
                continue; // the result as it is
            for (int c = 0; c < channels; ++c) {
                const size_t i = p * size_t(channels) + size_t(c);
                dst[i] = m == 0 ? src[i] : Blend8(src[i], dst[i], m);
            }
        }
    }
    // An 8-bit result without a mask arrives here as the plug-in left it. Size, depth, mode and
    // pixels are filled in; the input's metadata is not copied.
    FileImage out;
    out.width = in.width;
    out.height = in.height;
    out.depth = in.depth;
    out.mode = in.mode;
    out.pixels = std::move(result.data);
    return out;
}

} // namespace filterhost
