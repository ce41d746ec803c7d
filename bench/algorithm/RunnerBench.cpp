// Runner overhead: a run that does nothing but the skeleton's Sync calls over 100 blocks.
#include <chrono>
#include <cstdio>
#include <thread>

#include "BenchUtil.h"
#include "BoxKernel.h"
#include "algorithm/Runner.h"

int main()
{
    using Box = boxtest::BoxAlgorithm<boxtest::kWorkerPolicy>;
    CImg img;
    img.Allocate(16, 100, 1, 4);
    const int processors = ProcessorCount();
    for (int threads : {1, 2, 4, 8, 12, processors}) {
        Box alg;
        alg.m_Settings.threads = threads;
        alg.m_Params.syncOnly = 1;
        alg.m_Params.maxPixels = 16; // one row per block: 100 blocks
        alg.SetImage(img);
        const int repeats = 21;
        const double seconds = MedianSeconds(repeats, [&] {
            alg.Run();
            while (alg.IsRunning())
                std::this_thread::yield();
        });
        // Handshake Sync, set-up Sync, then two per block.
        const int syncs = 2 + 2 * 100;
        std::printf("threads %2i: %.2f us per Sync (median run %.3f ms, %i Syncs)\n", threads, seconds * 1e6 / syncs,
                    seconds * 1e3, syncs);
    }
    return 0;
}
