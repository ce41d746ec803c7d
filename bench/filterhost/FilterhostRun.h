// One whole `filterhost run` as the benchmarks time it: the program's own phase figures (its
// --timings line) and the wall time of the process. FILTERHOST_PATH and PLUGIN_FOLDER come from the
// benchmark target's compile definitions.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "filterhost/FileImage.h"

struct Timing {
    double read = 0, filter = 0, host = 0, write = 0, whole = 0;
    bool ok = false;
};

inline Timing RunFilterhost(const std::string& plugin, const std::string& input, const std::string& output)
{
    const std::string command = std::string(FILTERHOST_PATH) + " --plugins " PLUGIN_FOLDER " --timings run " + plugin +
                                " " + input + " -o " + output + " 2>&1";
    Timing t;
    const auto start = std::chrono::steady_clock::now();
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return t;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        const char* at = std::strstr(line, "timing: ");
        if (at && std::sscanf(at, "timing: read %lf s, filter %lf s, host %lf s, write %lf s", &t.read, &t.filter,
                              &t.host, &t.write) == 4)
            t.ok = true;
        else
            std::fputs(line, stdout);
    }
    t.ok = pclose(pipe) == 0 && t.ok;
    t.whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// Runs both filters on input, each writing folder/<plug-in><extension>, and prints their figures;
// false (after saying which) when a run failed.
inline bool RunBothFilters(const std::filesystem::path& folder, const std::string& input, const std::string& extension)
{
    for (const char* plugin : {"Calmora", "Acutix"}) {
        const Timing t = RunFilterhost(plugin, input, (folder / (std::string(plugin) + extension)).string());
        if (!t.ok) {
            std::printf("%s: the run failed\n", plugin);
            return false;
        }
        std::printf("%-8s whole run %.2f s: read %.2f s, filter %.2f s, host's own work %.3f s, write %.2f s;"
                    " host's work = %.1f %% of the filter's run\n",
                    plugin, t.whole, t.read, t.filter, t.host, t.write, 100.0 * t.host / t.filter);
    }
    return true;
}

inline constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;

// A 24-megapixel 8-bit RGB picture with photo-like content: smooth shading, edges and sensor noise, so the compressor
// sees what it would.
inline filterhost::FileImage MakePhotoRgb8()
{
    filterhost::FileImage image;
    image.width = kPhotoWidth;
    image.height = kPhotoHeight;
    image.depth = 8;
    image.mode = filterhost::FileMode::RGB;
    image.Allocate();
    uint32_t state = 12345;
    for (int y = 0; y < kPhotoHeight; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < kPhotoWidth; ++x) {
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
