// small_run_bench: the fixed costs of a run on small images: each engine's defaults at 1 thread and
// at T threads on T processors, with another process busy on one of those processors (the
// shared machine's usual state). The one-thread run meets the same busy process; the ratio T / 1
// says what the extra threads cost or gain.
//
//   small_run_bench [--threads T] [--run-threads N] [--rounds R] [--sizes 1,40,128,512] [--no-busy]
//                   [--before PROGRAM]
//
// --run-threads: the runs on T processors ask for N threads instead of T.
// Every figure is a median of R rounds; each round runs every configuration in a fresh child
// process (this program with --measure), so that one configuration's threads and pages do not
// meet the next. With --before, PROGRAM (this benchmark built from an earlier tree) takes its turn
// after each of this program's children, and its figures are printed beside these with the
// median of the rounds' ratios.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtil.h"
#include "ConfinedProcessors.h"
#include "acutix/SharpenKernel.h"
#include "algorithm/RunEndLatch.h"
#include "calmora/SmoothingKernel.h"
#include "common/CImg.h"
#include "common/Helpers.h"

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

CImg SyntheticImage(int side)
{
    CImg image;
    image.Allocate(side, side, 1, 4);
    uint32_t seed = 12345;
    for (int y = 0; y < side; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int base = (x - side / 2) * (x - side / 2) + (y - side / 3) * (y - side / 3) < side * side / 9
                                     ? 190
                                     : 70 + 100 * x / side;
                row[4 * x + c] = static_cast<uint8_t>(c == 3 ? 255 : std::clamp(base + int(seed >> 27) - 16, 0, 255));
            }
    }
    return image;
}

// Median seconds of `runs` runs of one engine, each from Run until the end is heard; the fingerprint
// of the last result goes to standard error.
template <class Engine>
double MeasureEngine(Engine& engine, int side, int threads, int runs)
{
    const CImg input = SyntheticImage(side);
    CImg work;
    work.AllocateLike(input);
    auto latch = std::make_unique<RunEndLatch>();
    RunEndLatch* end = latch.get();
    engine.SetCallbacks(std::move(latch));
    engine.m_Settings.threads = threads;
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) {
        std::memcpy(work.m_pData, input.m_pData, input.ByteCount());
        engine.SetImage(work);
        const double t0 = SecondsNow();
        engine.Run();
        end->Wait();
        seconds.push_back(SecondsNow() - t0);
        while (engine.IsRunning())
            std::this_thread::yield();
        std::string error;
        if (engine.GetError(error)) {
            std::fprintf(stderr, "small_run_bench: the run failed: %s\n", error.c_str());
            std::exit(1);
        }
    }
    std::fprintf(stderr, "%016llx\n", static_cast<unsigned long long>(Fingerprint(work)));
    return Median(seconds);
}

int Measure(const std::string& engine, int side, int threads)
{
    const int runs = side >= 512 ? 5 : 21;
    double seconds = 0;
    if (engine == "Calmora") {
        calmora::Algorithm smooth;
        smooth.m_Settings.gpu = 0;
        seconds = MeasureEngine(smooth, side, threads, runs);
    } else {
        acutix::Algorithm sharpen;
        seconds = MeasureEngine(sharpen, side, threads, runs);
    }
    std::printf("%.9f\n", seconds);
    return 0;
}

struct Child {
    double seconds = -1;
    std::string fingerprint;
};

// Runs `program --measure …` and reads its figure and its result's fingerprint.
Child RunChild(const std::string& program, const std::string& engine, int side, int threads)
{
    const std::string command = program + " --measure " + engine + " " + std::to_string(side) + " " +
                                std::to_string(threads) + " 2>&1";
    Child child;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return child;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        line[std::strcspn(line, "\n")] = 0;
        if (std::strchr(line, '.'))
            child.seconds = std::atof(line);
        else
            child.fingerprint = line;
    }
    if (pclose(pipe) != 0)
        child.seconds = -1;
    return child;
}

// A process that keeps one processor busy until it is killed.
pid_t StartBusy(int cpu)
{
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        volatile uint64_t spin = 0;
        for (;;)
            spin = spin + 1;
    }
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 6, rounds = 5, runThreads = 0;
    bool busy = true;
    std::string before;
    std::vector<int> sizes = {1, 40, 128, 512};
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--measure" && a + 3 < argc)
            return Measure(argv[a + 1], std::atoi(argv[a + 2]), std::atoi(argv[a + 3]));
        if (arg == "--threads" && a + 1 < argc)
            threads = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--run-threads" && a + 1 < argc)
            runThreads = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--rounds" && a + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--before" && a + 1 < argc)
            before = argv[++a];
        else if (arg == "--no-busy")
            busy = false;
        else if (arg == "--sizes" && a + 1 < argc) {
            sizes.clear();
            for (const char* p = argv[++a]; *p;) {
                sizes.push_back(std::max(1, std::atoi(p)));
                p += std::strcspn(p, ",");
                if (*p == ',')
                    ++p;
            }
        } else {
            std::fprintf(stderr,
                         "usage: small_run_bench [--threads T] [--run-threads N] [--rounds R] [--sizes 1,40,128,512] "
                         "[--no-busy] [--before PROGRAM]\n");
            return 2;
        }
    }

    // T processors of those this process may use; the children inherit them.
    const std::vector<int> cpus = ConfineToProcessors(threads);
    threads = static_cast<int>(cpus.size());
    const int many = runThreads > 0 ? runThreads : threads;
    const pid_t busyPid = busy ? StartBusy(cpus.front()) : -1;
    std::printf("Defaults of each engine on square 4-channel 8-bit images, on processors %d-%d%s; medians of %d "
                "rounds (each a median of 21 runs, 5 at 512)\n",
                cpus.front(), cpus.back(), busy ? ", one of them kept busy by another process" : "", rounds);
    if (!before.empty())
        std::printf("before: %s\n", before.c_str());

    const std::string self = argv[0];
    for (const char* engine : {"Calmora", "Acutix"})
        for (int side : sizes) {
            std::vector<double> one, manyRuns, oneBefore, manyBefore, ratios, ratiosBefore;
            std::string print;
            for (int r = 0; r < rounds; ++r) {
                const Child a = RunChild(self, engine, side, 1), b = RunChild(self, engine, side, many);
                one.push_back(a.seconds);
                manyRuns.push_back(b.seconds);
                ratios.push_back(b.seconds / a.seconds);
                print = b.fingerprint;
                if (a.fingerprint != b.fingerprint)
                    print += " (1 thread: " + a.fingerprint + ")";
                if (!before.empty()) {
                    const Child c = RunChild(before, engine, side, 1), d = RunChild(before, engine, side, many);
                    oneBefore.push_back(c.seconds);
                    manyBefore.push_back(d.seconds);
                    ratiosBefore.push_back(d.seconds / c.seconds);
                    if (d.fingerprint != b.fingerprint)
                        print += " (before: " + d.fingerprint + ")";
                }
            }
            std::printf("%-7s %4d x %-4d 1 thread %8.3f ms, %d threads %8.3f ms, ratio %5.2f", engine, side, side,
                        1e3 * Median(one), many, 1e3 * Median(manyRuns), Median(ratios));
            if (!before.empty())
                std::printf("   before: %8.3f ms, %8.3f ms, ratio %5.2f", 1e3 * Median(oneBefore),
                            1e3 * Median(manyBefore), Median(ratiosBefore));
            std::printf("   result fingerprint %s\n", print.c_str());
            std::fflush(stdout);
        }
    if (busyPid > 0) {
        kill(busyPid, SIGKILL);
        waitpid(busyPid, nullptr, 0);
    }
    return 0;
}
