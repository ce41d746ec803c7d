#include "CameraNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace noise_study {

CImg AddLevelNoise(const CImg& clean, double a, double b, uint32_t seed)
{
    CImg noisy;
    noisy.AllocateLike(clean);
    noisy.CopyFrom(clean, 0, 0, 0, 0, clean.m_iWidth, clean.m_iHeight);
    std::mt19937 random(seed);
    auto uniform = [&random] { return (static_cast<double>(random()) + 0.5) / 4294967296.0; };
    for (int y = 0; y < noisy.m_iHeight; ++y) {
        uint8_t* row = noisy.Row(y);
        for (int i = 0; i < noisy.RowBytes(); ++i) {
            const double n = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
            const double sigma = std::sqrt(std::max(0.0, a * row[i] + b));
            row[i] = static_cast<uint8_t>(std::clamp(std::lround(row[i] + sigma * n), 0L, 255L));
        }
    }
    return noisy;
}

CImg JpegRoundTrip(const CImg& image, int quality)
{
    const int channels = image.m_iChannels;
    if (channels != 1 && channels != 3) {
        std::fprintf(stderr, "noise_study: JPEG needs a grey or RGB image\n");
        std::exit(1);
    }
    // libjpeg's default error handler prints and exits, which is what a study tool wants.
    jpeg_error_mgr errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    {
        jpeg_compress_struct c;
        c.err = jpeg_std_error(&errors);
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &buffer, &size);
        c.image_width = static_cast<JDIMENSION>(image.m_iWidth);
        c.image_height = static_cast<JDIMENSION>(image.m_iHeight);
        c.input_components = channels;
        c.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&c); // colour: YCbCr with chroma halved both ways (4:2:0)
        jpeg_set_quality(&c, quality, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < image.m_iHeight; ++y) {
            JSAMPROW row = const_cast<JSAMPROW>(image.Row(y));
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    CImg decoded;
    decoded.Allocate(image.m_iWidth, image.m_iHeight, 1, channels);
    {
        jpeg_decompress_struct d;
        d.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, buffer, size);
        jpeg_read_header(&d, TRUE);
        d.out_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = decoded.Row(static_cast<int>(d.output_scanline));
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
    }
    std::free(buffer);
    return decoded;
}

} // namespace noise_study
