// filterhost_memory_bench: the peak memory of whole filterhost runs on a 24-megapixel RGB PNG, 8-
// and 16-bit, at the defaults: of filterhost itself and of the Calmora-helper worker it starts,
// beside the same runs of an earlier build (--before BUILD_DIR: its bin/filterhost and plugins/)
// and beside `vips sharpen` of the same file where it is installed.
//
//   filterhost_memory_bench [--before BUILD_DIR] [--threads T] [--rounds R]
//
// A process's peak is its resident set's high-water mark (VmHWM), read from /proc every 2 ms while
// it lives (the mark only grows, so a read after the peak gives the peak; the worker ends well
// after its own). The largest figure the system accounts for the whole run (wait4's maxrss, the
// largest single process) is printed beside them. Figures are medians of the rounds; the outputs of
// this build and of the earlier one are compared pixel for pixel.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ConfinedProcessors.h"
#include "bench/filterhost/FilterhostRun.h"
#include "filterhost/OutputFile.h"
#include "filterhost/PngFile.h"

namespace {

namespace fs = std::filesystem;
using filterhost::FileImage;

constexpr double kMiB = 1024.0 * 1024.0;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// VmHWM of a live process in bytes, 0 when it is gone.
double HighWaterMark(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) * 1024.0;
    }
    return 0;
}

// The children of every thread of a process.
std::vector<pid_t> Children(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream file(task.path() / "children");
        pid_t child;
        while (file >> child)
            children.push_back(child);
    }
    return children;
}

struct Peaks {
    double host = 0, worker = 0, accounted = 0; // bytes; accounted: wait4's maxrss
    bool ok = false;
};

Peaks RunWatched(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
{
    Peaks peaks;
    const pid_t pid = fork();
    if (pid < 0)
        return peaks;
    if (pid == 0) {
        for (const std::string& variable : environment)
            putenv(const_cast<char*>(variable.c_str()));
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        peaks.host = std::max(peaks.host, HighWaterMark(pid));
        for (pid_t child : Children(pid))
            peaks.worker = std::max(peaks.worker, HighWaterMark(child));
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    peaks.accounted = static_cast<double>(usage.ru_maxrss) * 1024.0;
    peaks.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return peaks;
}

// The 8-bit picture in 16 bits: each sample × 257 and noise in the low bits, which 8 bits lack.
FileImage MakePhotoRgb16()
{
    const FileImage photo8 = MakePhotoRgb8();
    FileImage image;
    image.width = photo8.width;
    image.height = photo8.height;
    image.depth = 16;
    image.mode = photo8.mode;
    image.Allocate();
    uint32_t state = 54321;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = photo8.Row(y);
        auto* row = reinterpret_cast<uint16_t*>(image.Row(y));
        for (int i = 0; i < image.width * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            row[i] = static_cast<uint16_t>(std::clamp(from[i] * 257 + int(state >> 25) - 64, 0, 65535));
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

struct Series {
    std::vector<double> host, worker, accounted;
    bool ok = true;
    void Add(const Peaks& p)
    {
        host.push_back(p.host);
        worker.push_back(p.worker);
        accounted.push_back(p.accounted);
        ok = ok && p.ok;
    }
};

void Print(const char* name, const Series& s, double imageBytes, bool withWorker)
{
    if (!s.ok) {
        std::printf("    %-26s a run failed\n", name);
        return;
    }
    std::printf("    %-26s", name);
    if (withWorker)
        std::printf(" worker %7.1f MiB (%5.2f x the image),", Median(s.worker) / kMiB, Median(s.worker) / imageBytes);
    std::printf(" filterhost %7.1f MiB (%5.2f x); largest process %7.1f MiB\n", Median(s.host) / kMiB,
                Median(s.host) / imageBytes, Median(s.accounted) / kMiB);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string before;
    int threads = 6, rounds = 3;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--before" && a + 1 < argc)
            before = argv[++a];
        else if (arg == "--threads" && a + 1 < argc)
            threads = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--rounds" && a + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++a]));
        else {
            std::fprintf(stderr, "usage: filterhost_memory_bench [--before BUILD_DIR] [--threads T] [--rounds R]\n");
            return 2;
        }
    }
    threads = static_cast<int>(ConfineToProcessors(threads).size());

    const fs::path folder = fs::temp_directory_path() / "filterhost-memory-bench";
    // The outputs (about 300 MB at 8 bits, 600 MB at 16) in a folder of this run's own, removed at
    // the end; the photos stay for the next run.
    const fs::path outputs = folder / ("outputs-" + std::to_string(getpid()));
    fs::create_directories(outputs);
    auto out = [&](const std::string& name) { return (outputs / name).string(); };
    auto photoFile = [&](const std::string& name, FileImage (*make)()) {
        const std::string path = (folder / name).string();
        if (!fs::exists(path)) {
            filterhost::OutputFile file(path);
            filterhost::EncodePng(make(), 6, file.Stream(), path);
            file.Commit();
        }
        return path;
    };
    auto filterhostRun = [&](const std::string& build, const char* plugin, const std::string& photo,
                             const std::string& output) {
        const std::string program = build.empty() ? std::string(FILTERHOST_PATH) : build + "/bin/filterhost";
        const std::string plugins = build.empty() ? std::string(PLUGIN_FOLDER) : build + "/plugins";
        return std::vector<std::string>{program, "--plugins", plugins, "run", plugin, photo, "-o", output};
    };
    const bool haveVips = std::system("command -v vips > /dev/null 2>&1") == 0;

    bool ok = true;
    for (const int depth : {8, 16}) {
        const std::string photo = depth == 8 ? photoFile("photo-24mp.png", MakePhotoRgb8)
                                             : photoFile("photo-24mp-16bit.png", MakePhotoRgb16);
        const std::string tag = depth == 8 ? "" : "-16bit";
        const double imageBytes = static_cast<double>(kPhotoWidth) * kPhotoHeight * 3 * (depth / 8);
        std::printf("Peak memory of whole runs on a 24-megapixel %d-bit RGB PNG (the image: %.1f MiB), defaults, "
                    "%d processors, medians of %d rounds%s\n",
                    depth, imageBytes / kMiB, threads, rounds, before.empty() ? "" : (", before: " + before).c_str());

        Series calmora, calmoraBefore, acutix, acutixBefore, vips;
        for (int r = 0; r < rounds; ++r) {
            calmora.Add(RunWatched(filterhostRun("", "Calmora", photo, out("calmora" + tag + ".png"))));
            acutix.Add(RunWatched(filterhostRun("", "Acutix", photo, out("acutix" + tag + ".png"))));
            if (!before.empty()) {
                calmoraBefore.Add(
                    RunWatched(filterhostRun(before, "Calmora", photo, out("calmora-before" + tag + ".png"))));
                acutixBefore.Add(
                    RunWatched(filterhostRun(before, "Acutix", photo, out("acutix-before" + tag + ".png"))));
            }
            if (haveVips)
                vips.Add(RunWatched({"vips", "sharpen", photo, out("vips" + tag + ".png")},
                                    {"VIPS_CONCURRENCY=" + std::to_string(threads)}));
        }
        std::printf("  Calmora (run in its worker)\n");
        Print("this build", calmora, imageBytes, true);
        if (!before.empty()) {
            Print("before", calmoraBefore, imageBytes, true);
            std::printf("    worker now / before %.2f; output pixels %s\n",
                        Median(calmora.worker) / Median(calmoraBefore.worker),
                        SamePixels(out("calmora" + tag + ".png"), out("calmora-before" + tag + ".png")) ? "identical"
                                                                                                        : "DIFFER");
        }
        std::printf("  Acutix (in filterhost's process)\n");
        Print("this build", acutix, imageBytes, false);
        if (!before.empty()) {
            Print("before", acutixBefore, imageBytes, false);
            std::printf("    output pixels %s\n",
                        SamePixels(out("acutix" + tag + ".png"), out("acutix-before" + tag + ".png")) ? "identical"
                                                                                                      : "DIFFER");
        }
        if (haveVips)
            std::printf("    %-26s %7.1f MiB (%5.2f x the image)\n", "vips sharpen, same file",
                        Median(vips.accounted) / kMiB, Median(vips.accounted) / imageBytes);
        ok = ok && calmora.ok && acutix.ok;
    }
    std::error_code error;
    fs::remove_all(outputs, error);
    return ok ? 0 : 1;
}
