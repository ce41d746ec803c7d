// A whole `filterhost run` of each filter on a 24-megapixel 8-bit RGB PNG (made here), split into
// reading, the filter's run, the host's own work (conversions, mask, composition, copies) and
// writing, as filterhost itself measures them in the same run; then what each PNG compression
// level costs in writing that image: our writer (rows deflated in bands on every processor) beside
// libpng writing the same image on one thread, as filterhost wrote it before.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <png.h>

#include <vector>

#include "bench/BenchUtil.h"
#include "bench/filterhost/FilterhostRun.h"
#include "filterhost/OutputFile.h"
#include "filterhost/PngFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;

double Write(const FileImage& image, const std::string& path, int level)
{
    const auto start = std::chrono::steady_clock::now();
    filterhost::OutputFile file(path);
    filterhost::EncodePng(image, level, file.Stream(), path);
    file.Commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The image written by libpng alone (its own filters and deflate, one thread).
double WriteWithLibpng(const FileImage& image, const std::string& path, int level)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y)
        rows[y] = image.Row(y);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, image.depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, level);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / "filterhost-bench";
    fs::create_directories(folder);
    const std::string input = (folder / "photo-24mp.png").string();
    const FileImage photo = MakePhotoRgb8();
    if (!fs::exists(input))
        Write(photo, input, 6);
    std::printf("input: %s, %d x %d 8-bit RGB, %.1f MB\n", input.c_str(), kPhotoWidth, kPhotoHeight,
                double(fs::file_size(input)) / 1e6);

    if (!RunBothFilters(folder, input, ".png"))
        return 1;

    // What the writing costs at each level, for what filterhost writes: the denoised result.
    const FileImage denoised = filterhost::ReadPng((folder / "Calmora.png").string());
    std::printf("PNG compression level: time to write the denoised image (median of 3), and its size; ours on every "
                "processor beside libpng alone on one thread (the writer before)\n");
    for (int level : {1, 2, 3, 6, 9}) {
        const std::string path = (folder / ("level" + std::to_string(level) + ".png")).string();
        const double ours = MedianSeconds(3, [&] { Write(denoised, path, level); });
        const double oursSize = double(fs::file_size(path)) / 1e6;
        if (filterhost::ReadPng(path).ByteCount() != denoised.ByteCount())
            std::printf("  level %d: the file does not read back\n", level);
        const double libpng = level == 9 ? WriteWithLibpng(denoised, path, level)
                                         : MedianSeconds(3, [&] { WriteWithLibpng(denoised, path, level); });
        std::printf("  level %d: %.2f s, %.2f MB   libpng alone %.2f s, %.2f MB   %.1f x as fast\n", level, ours,
                    oursSize, libpng, double(fs::file_size(path)) / 1e6, libpng / ours);
        fs::remove(path);
    }
    return 0;
}
