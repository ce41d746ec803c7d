// filterhost_speed_bench: whole filterhost runs as the user waits for them, on T processors (this
// program confines itself and so every command it starts), beside the same runs of an earlier
// build (--before BUILD_DIR: its bin/filterhost and plugins/) and beside two general image tools
// doing a sharpen of the same file (`vips sharpen` with VIPS_CONCURRENCY=T, `convert -unsharp`
// limited to T threads), where they are installed.
//
//   filterhost_speed_bench [--before BUILD_DIR] [--threads T] [--rounds R] [--large]
//
// Every round runs each command once, one after the other, so that all meet the same load; the
// figures are medians of the rounds, and each ratio is the median of the rounds' own ratios.
// The outputs of this build and of the earlier one are decoded and compared pixel for pixel.
//   1. Acutix on a 24-megapixel 8-bit RGB PNG into PNG: the whole run, and the sharpening's own
//      time as filterhost measures it (--timings), with reading, the host's work and writing from
//      the same line (the rest: starting, loading the plug-in, ending); the peers on the same file.
//   2. Calmora's suggestion on the bundled 0.24-megapixel noisy photograph against a default run.
//   3. A run on a 1 × 1 image: what every run costs whatever its size.
//   4. With --large: the one-click run (run --suggest) on a 12-megapixel photograph at σ 20
//      (the bundled clean photograph enlarged, seeded noise added).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/ConfinedProcessors.h"
#include "bench/filterhost/FilterhostRun.h"
#include "filterhost/OutputFile.h"
#include "filterhost/PngFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Outcome {
    double wall = -1;                        // seconds, -1 when the command failed
    double filter = -1;                      // the filter's own seconds from --timings, where printed
    double read = -1, host = -1, write = -1; // filterhost's other phases, from the same line
};

// Runs a command line through the shell, its output read and dropped but for filterhost's timing
// line.
Outcome RunCommand(const std::string& command)
{
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char line[1024];
    double read = 0, filter = 0, host = 0, write = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        const char* at = std::strstr(line, "timing: ");
        if (at && std::sscanf(at, "timing: read %lf s, filter %lf s, host %lf s, write %lf s", &read, &filter, &host,
                              &write) == 4) {
            outcome.filter = filter;
            outcome.read = read;
            outcome.host = host;
            outcome.write = write;
        }
    }
    const bool ok = pclose(pipe) == 0;
    if (ok)
        outcome.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

bool Installed(const char* program)
{
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

void WritePng(const FileImage& image, const std::string& path)
{
    filterhost::OutputFile file(path);
    filterhost::EncodePng(image, 6, file.Stream(), path);
    file.Commit();
}

// The clean photograph enlarged bilinearly to width × height, with seeded Gaussian noise of σ.
FileImage Enlarged(const FileImage& clean, int width, int height, double sigma)
{
    FileImage image;
    image.width = width;
    image.height = height;
    image.depth = 8;
    image.mode = filterhost::FileMode::RGB;
    image.Allocate();
    std::mt19937 random(20);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < height; ++y) {
        const double sy = std::clamp((y + 0.5) * clean.height / height - 0.5, 0.0, clean.height - 1.0);
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, clean.height - 1);
        for (int x = 0; x < width; ++x) {
            const double sx = std::clamp((x + 0.5) * clean.width / width - 0.5, 0.0, clean.width - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, clean.width - 1);
            const double fx = sx - x0, fy = sy - y0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) { return double(clean.Row(yy)[xx * 3 + c]); };
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                 (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                image.Row(y)[x * 3 + c] = static_cast<uint8_t>(std::clamp(std::lround(v + noise(random)), 0L, 255L));
            }
        }
    }
    return image;
}

bool SamePixels(const std::string& a, const std::string& b)
{
    try {
        const FileImage x = filterhost::ReadPng(a), y = filterhost::ReadPng(b);
        return x.width == y.width && x.height == y.height && x.mode == y.mode && x.depth == y.depth &&
               std::memcmp(x.pixels.get(), y.pixels.get(), x.ByteCount()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// One row of the table: a command of this build, of the earlier one, and others, all per round.
struct Series {
    std::string name;
    std::vector<double> wall, filter;
    std::vector<double> read = {}, host = {}, write = {}; // where --timings printed them
    void Add(const Outcome& o)
    {
        wall.push_back(o.wall);
        filter.push_back(o.filter);
        read.push_back(o.read);
        host.push_back(o.host);
        write.push_back(o.write);
    }
};

void Print(const Series& s, const Series* against = nullptr)
{
    std::printf("    %-34s %8.3f s", s.name.c_str(), Median(s.wall));
    if (!s.filter.empty() && Median(s.filter) > 0) {
        std::vector<double> ratios; // each round's own whole / filter
        for (size_t r = 0; r < s.wall.size() && r < s.filter.size(); ++r)
            ratios.push_back(s.wall[r] / s.filter[r]);
        std::printf(" (filter %.3f s, whole / filter %.2f", Median(s.filter), Median(ratios));
        if (!against && !s.read.empty() && Median(s.read) >= 0)
            std::printf("; read %.3f s, host %.3f s, write %.3f s, the rest %.3f s", Median(s.read), Median(s.host),
                        Median(s.write),
                        Median(s.wall) - Median(s.read) - Median(s.filter) - Median(s.host) - Median(s.write));
        std::printf(")");
    }
    if (against && !against->wall.empty()) {
        std::vector<double> ratios;
        for (size_t r = 0; r < s.wall.size() && r < against->wall.size(); ++r)
            ratios.push_back(s.wall[r] / against->wall[r]);
        std::printf("   %.2f x %s", Median(ratios), against->name.c_str());
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as soon as it is known
    std::string before;
    int threads = 6, rounds = 5;
    bool large = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--before" && a + 1 < argc)
            before = argv[++a];
        else if (arg == "--threads" && a + 1 < argc)
            threads = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--rounds" && a + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--large")
            large = true;
        else {
            std::fprintf(stderr, "usage: filterhost_speed_bench [--before BUILD_DIR] [--threads T] [--rounds R] "
                                 "[--large]\n");
            return 2;
        }
    }
    threads = static_cast<int>(ConfineToProcessors(threads).size());

    const fs::path folder = fs::temp_directory_path() / "filterhost-speed-bench";
    fs::create_directories(folder);
    const std::string photo = (folder / "photo-24mp.png").string();
    if (!fs::exists(photo))
        WritePng(MakePhotoRgb8(), photo);
    const std::string small = std::string(SAMPLES_DIR) + "/coffee-noisy.png";
    const std::string pixel = (folder / "pixel.png").string();
    if (!fs::exists(pixel)) {
        FileImage one;
        one.width = one.height = 1;
        one.mode = filterhost::FileMode::RGB;
        one.Allocate();
        std::memset(one.pixels.get(), 128, 3);
        WritePng(one, pixel);
    }
    const std::string large12 = (folder / "photo-12mp-noisy.png").string();
    if (large && !fs::exists(large12))
        WritePng(Enlarged(filterhost::ReadPng(std::string(SAMPLES_DIR) + "/coffee.png"), 4000, 3000, 20), large12);

    const std::string now = std::string(FILTERHOST_PATH) + " --plugins " PLUGIN_FOLDER " --timings ";
    const std::string then = before.empty() ? ""
                                            : before + "/bin/filterhost --plugins " + before + "/plugins --timings ";
    auto out = [&](const char* name) { return (folder / name).string(); };
    std::printf("filterhost on %d processors, medians of %d rounds%s\n", threads, rounds,
                before.empty() ? "" : (", before: " + before).c_str());

    // 1. Acutix on the 24-megapixel PNG, and the peers.
    Series acutix{"this build", {}, {}}, acutixBefore{"before", {}, {}}, vips{"vips sharpen", {}, {}},
        magick{"convert -unsharp", {}, {}};
    const bool haveVips = Installed("vips"), haveMagick = Installed("convert");
    const std::string limit = std::to_string(threads);
    for (int r = 0; r < rounds; ++r) {
        acutix.Add(RunCommand(now + "run Acutix " + photo + " -o " + out("acutix.png")));
        if (!then.empty())
            acutixBefore.Add(RunCommand(then + "run Acutix " + photo + " -o " + out("acutix-before.png")));
        if (haveVips)
            vips.wall.push_back(
                RunCommand("VIPS_CONCURRENCY=" + limit + " vips sharpen " + photo + " " + out("vips.png")).wall);
        if (haveMagick)
            magick.wall.push_back(
                RunCommand("convert -limit thread " + limit + " " + photo + " -unsharp 0x1 " + out("magick.png")).wall);
    }
    std::printf("  Acutix, 24-megapixel 8-bit RGB PNG into PNG (the peers: a sharpen of the same file)\n");
    Print(acutix);
    if (!then.empty()) {
        Print(acutixBefore);
        Print(acutix, &acutixBefore);
    }
    if (haveVips)
        Print(acutix, &vips);
    if (haveMagick)
        Print(acutix, &magick);
    if (haveVips)
        Print(vips);
    if (haveMagick)
        Print(magick);
    if (!then.empty())
        std::printf("    pixels of this build's output and the earlier one's: %s\n",
                    SamePixels(out("acutix.png"), out("acutix-before.png")) ? "identical" : "DIFFERENT");

    // 2. The suggestion against a default run, and 3. a 1 × 1 run.
    struct Pair {
        const char* title;
        std::string command, reference; // what is timed, and what it is measured against
        Series now, nowReference, then, thenReference;
    };
    std::vector<Pair> pairs;
    pairs.push_back({"Calmora's suggestion on the 0.24-megapixel noisy photograph, against a default run",
                     "suggest Calmora " + small,
                     "run Calmora " + small + " -o " + out("default.png"),
                     {"suggest, this build", {}, {}},
                     {"default run, this build", {}, {}},
                     {"suggest, before", {}, {}},
                     {"default run, before", {}, {}}});
    pairs.push_back({"A run on a 1 x 1 image (Acutix, Calmora)",
                     "run Acutix " + pixel + " -o " + out("pixel-a.png"),
                     "run Calmora " + pixel + " -o " + out("pixel-c.png"),
                     {"Acutix, this build", {}, {}},
                     {"Calmora, this build", {}, {}},
                     {"Acutix, before", {}, {}},
                     {"Calmora, before", {}, {}}});
    for (Pair& p : pairs) {
        for (int r = 0; r < rounds; ++r) {
            p.now.wall.push_back(RunCommand(now + p.command).wall);
            p.nowReference.wall.push_back(RunCommand(now + p.reference).wall);
            if (!then.empty()) {
                p.then.wall.push_back(RunCommand(then + p.command).wall);
                p.thenReference.wall.push_back(RunCommand(then + p.reference).wall);
            }
        }
        std::printf("  %s\n", p.title);
        Print(p.now, &p.nowReference);
        Print(p.nowReference);
        if (!then.empty()) {
            Print(p.then, &p.thenReference);
            Print(p.thenReference);
            Print(p.now, &p.then);
            Print(p.nowReference, &p.thenReference);
        }
    }

    // 4. The one-click run on 12 megapixels.
    if (large) {
        Series oneClick{"run --suggest, this build", {}, {}}, oneClickBefore{"run --suggest, before", {}, {}};
        for (int r = 0; r < rounds; ++r) {
            oneClick.wall.push_back(
                RunCommand(now + "run Calmora " + large12 + " -o " + out("large.png") + " --suggest").wall);
            if (!then.empty())
                oneClickBefore.wall.push_back(
                    RunCommand(then + "run Calmora " + large12 + " -o " + out("large-before.png") + " --suggest").wall);
        }
        std::printf("  The one-click run on a 12-megapixel photograph at sigma 20\n");
        Print(oneClick);
        if (!then.empty()) {
            Print(oneClickBefore);
            Print(oneClick, &oneClickBefore);
            std::printf("    pixels of this build's output and the earlier one's: %s\n",
                        SamePixels(out("large.png"), out("large-before.png")) ? "identical" : "DIFFERENT");
        }
    }
    return 0;
}
