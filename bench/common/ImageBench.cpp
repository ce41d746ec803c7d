// CImg → CImgF → CImg on a 24-megapixel image, against memcpy of the float image's bytes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchUtil.h"
#include "common/CImg.h"
#include "common/CImgF.h"

namespace {

// Measures both directions of the image conversion for three pixel layouts and sets each median
// against a plain memcpy of the float buffer. Touch first fills the byte images with a repeating
// pattern, so their memory has been written before the clock runs. The float image is shared by
// the cases: each one overwrites it and then reads it back.
void Touch(CImg& img)
{
    for (size_t i = 0; i < img.ByteCount(); ++i)
        img.m_pData[i] = static_cast<uint8_t>(i * 31u);
}

} // namespace

int main()
{
    const int w = 6000, h = 4000, repeats = 7;
    CImgF f;
    f.Resize(w, h, 4);
    f.Fill(1.0f);
    // Filled with a value so that the first timed memcpy does not pay for fresh memory pages.
    std::vector<float> copy(f.FloatCount(), 2.0f);
    const double memcpySeconds = MedianSeconds(repeats, [&] {
        std::memcpy(copy.data(), f.m_pData, f.FloatCount() * sizeof(float));
    });
    std::printf("memcpy of %zu MB: %.1f ms (median of %i)\n", f.FloatCount() * sizeof(float) / 1000000,
                memcpySeconds * 1e3, repeats);

    struct Case {
        const char* name;
        int bytes, channels;
        bool fourChannel;
    } cases[] = {{"8-bit four-channel", 1, 4, true},
                 {"8-bit three-channel into four", 1, 3, false},
                 {"16-bit four-channel", 2, 4, true}};
    bool within = true;
    for (const Case& c : cases) {
        CImg src, dst;
        src.Allocate(w, h, c.bytes, c.channels);
        dst.AllocateLike(src);
        Touch(src);
        Touch(dst);
        // This must come before CopyTo, which then converts the pixels just loaded from the same
        // case.
        const double to = MedianSeconds(repeats, [&] { f.CopyFrom(src, 0, 0, 0, 0, w, h); });
        const double back = MedianSeconds(repeats, [&] { f.CopyTo(dst, 0, 0, 0, 0, w, h); });
        std::printf("%-30s CImg->CImgF %.1f ms (%.2f x memcpy)   CImgF->CImg %.1f ms (%.2f x memcpy)\n", c.name,
                    to * 1e3, to / memcpySeconds, back * 1e3, back / memcpySeconds);
        // With a memcpy of 100 ms, either direction above 200 ms fails; the three-channel case is
        // printed but not judged.
        if (c.fourChannel && (to > 2 * memcpySeconds || back > 2 * memcpySeconds))
            within = false;
    }
    std::printf("four-channel conversions within twice memcpy: %s\n", within ? "yes" : "NO");
    return 0;
}
