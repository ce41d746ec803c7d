// A whole `filterhost run` of each filter on a 24-megapixel 8-bit RGB PNG (made here), split into
// reading, the filter's run, the host's own work (conversions, mask, composition, copies) and
// writing, as filterhost itself measures them in the same run; then what each PNG compression
// level costs in writing that image.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "bench/filterhost/FilterhostRun.h"
#include "filterhost/OutputFile.h"
#include "filterhost/PngFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;

constexpr int kWidth = 6000, kHeight = 4000;

// Photo-like content: smooth shading, edges and sensor noise, so the compressor sees what it would.
FileImage MakePhoto()
{
    FileImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 8;
    image.mode = filterhost::FileMode::RGB;
    image.Allocate();
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < kWidth; ++x) {
            const bool disc = (x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1500 * 1500;
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = int(state >> 28) - 8;
                const int base = disc ? 60 + c * 40 + y / 80 : 180 - c * 30 + x / 100;
                row[x * 3 + c] = static_cast<uint8_t>(std::clamp(base + noise, 0, 255));
            }
        }
    }
    return image;
}

double Write(const FileImage& image, const std::string& path, int level)
{
    const auto start = std::chrono::steady_clock::now();
    filterhost::OutputFile file(path);
    filterhost::EncodePng(image, level, file.Stream(), path);
    file.Commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / "filterhost-bench";
    fs::create_directories(folder);
    const std::string input = (folder / "photo-24mp.png").string();
    const FileImage photo = MakePhoto();
    if (!fs::exists(input))
        Write(photo, input, 6);
    std::printf("input: %s, %d x %d 8-bit RGB, %.1f MB\n", input.c_str(), kWidth, kHeight,
                double(fs::file_size(input)) / 1e6);

    if (!RunBothFilters(folder, input, ".png"))
        return 1;

    // What the writing costs at each level, for what filterhost writes: the denoised result.
    const FileImage denoised = filterhost::ReadPng((folder / "Calmora.png").string());
    std::printf("PNG compression level: time to write the denoised image, and its size\n");
    for (int level : {1, 3, 6, 9}) {
        const std::string path = (folder / ("level" + std::to_string(level) + ".png")).string();
        const double seconds = Write(denoised, path, level);
        std::printf("  level %d: %.2f s, %.1f MB\n", level, seconds, double(fs::file_size(path)) / 1e6);
        fs::remove(path);
    }
    return 0;
}
