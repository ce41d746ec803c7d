// A whole `filterhost run` of each filter on a 24-megapixel 16-bit RGB TIFF with Deflate (made
// here), split into reading, the filter's run, the host's own work and writing, as filterhost
// itself measures them in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/filterhost/FilterhostRun.h"
#include "filterhost/OutputFile.h"
#include "filterhost/TiffFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kDeflate = 8; // COMPRESSION_ADOBE_DEFLATE

// Photo-like content: smooth shading, edges and sensor noise in all 16 bits.
FileImage MakePhoto()
{
    FileImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 16;
    image.mode = filterhost::FileMode::RGB;
    image.metadata.tiffCompression = kDeflate;
    image.Allocate();
    uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.Row(y));
        for (int x = 0; x < kWidth; ++x) {
            const bool disc = (x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1500 * 1500;
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = int(state >> 22) - 512;
                const int base = disc ? 15000 + c * 10000 + y * 3 : 46000 - c * 7000 + x * 2;
                row[x * 3 + c] = static_cast<uint16_t>(std::clamp(base + noise, 0, 65535));
            }
        }
    }
    return image;
}

} // namespace

int main()
{
    const fs::path folder = fs::temp_directory_path() / "filterhost-bench";
    fs::create_directories(folder);
    const std::string input = (folder / "photo-24mp-16bit.tif").string();
    if (!fs::exists(input)) {
        const FileImage photo = MakePhoto();
        filterhost::OutputFile file(input);
        filterhost::EncodeTiff(photo, file.Stream(), input);
        file.Commit();
    }
    std::printf("input: %s, %d x %d 16-bit RGB, Deflate, %.1f MB\n", input.c_str(), kWidth, kHeight,
                double(fs::file_size(input)) / 1e6);
    if (!RunBothFilters(folder, input, ".tif"))
        return 1;
    return 0;
}
