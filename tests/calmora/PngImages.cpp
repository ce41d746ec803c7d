/*
 * Moves pixels between libpng and CImg buffers, and measures how far two such buffers differ.
 * Reading makes libpng turn other sample layouts into one byte per sample, then decodes straight
 * into the image's rows; writing hands those rows back unconverted. Both directions rely on
 * libpng's error jump: once setjmp is armed, a failing libpng call lands in the branch that
 * destroys the structs and returns false.
 */
#include "PngImages.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace calmora::test {

namespace {

// Closes the file on every return path; unique_ptr skips the deleter for null, so a failed fopen
// never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The default stands for 4 channels only because WritePng refuses counts outside 1 to 4 first.
int ColourType(int channels)
{
    switch (channels) {
    case 1:
        return PNG_COLOR_TYPE_GRAY;
    case 2:
        return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
        return PNG_COLOR_TYPE_RGB;
    default:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

} // namespace

bool ReadPng(const std::string& path, CImg& image)
{
    image.Free();
    File file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_bytep> rows;
    // Armed only after both structs exist, since this branch destroys both. Rows may be half
    // decoded by then, so the image is emptied again.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image.Free();
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    // Applies the conversions requested above to info. Without it the channel count would still
    // describe the file: a palette PNG would report 1 channel instead of its expanded colours.
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    const int channels = png_get_channels(png, info);
    image.Allocate(width, height, 1, channels);
    rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = image.Row(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool WritePng(const std::string& path, const CImg& image)
{
    // Checked before fopen, because "wb" truncates: a refused image leaves an existing file as it
    // was.
    if (image.m_iBytesPerSample != 1 || image.m_iChannels < 1 || image.m_iChannels > 4 || image.Empty())
        return false;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.m_iWidth), static_cast<png_uint_32>(image.m_iHeight), 8,
                 ColourType(image.m_iChannels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.m_iHeight; ++y)
        png_write_row(png, image.Row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

double Psnr(const CImg& a, const CImg& b, int channels)
{
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < a.m_iHeight; ++y) {
        const uint8_t* pa = a.Row(y);
        const uint8_t* pb = b.Row(y);
        for (int x = 0; x < a.m_iWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Each image steps by its own channel count, so RGB can be compared with RGBA when
                // channels is 3. b must be at least as large as a, whose size sets the loops.
                const double d = static_cast<double>(pa[x * a.m_iChannels + c]) - pb[x * b.m_iChannels + c];
                sum += d * d;
                ++count;
            }
        }
    }
    const double mse = sum / static_cast<double>(count);
    // Identical samples give infinity instead of a division by zero. If all samples differ by 5,
    // mse is 25 and the result is about 34.15 dB.
    return mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace calmora::test
