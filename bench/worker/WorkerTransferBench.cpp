// The pipes' share of a run: for a 24-megapixel four-channel 8-bit image, the time to send it to
// Calmora-helper and fetch it back, against the default smoothing (processor path) of the same
// image in this process. The transfer is timed as the plug-in makes it, through AlgorithmRemote:
// Run (the image out, the worker's answer, the first poll) plus GetResult (the image back and the
// reset). The run in between makes no pass (iterations 0) and its time is not counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "calmora/SmoothingKernel.h"
#include "worker/AlgorithmRemote.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kChannels = 4;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<uint8_t> NoisyImage()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * kChannels);
    std::mt19937 random(1);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(((i / kChannels) % kWidth > kWidth / 2 ? 170 : 80) + random() % 31);
    return pixels;
}

double TransferSeconds(AlgorithmRemote& remote, std::vector<uint8_t>& pixels)
{
    CImg image;
    image.Wrap(pixels.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
    remote.SetImage(image);
    auto start = std::chrono::steady_clock::now();
    remote.Run();
    double seconds = Seconds(std::chrono::steady_clock::now() - start);
    while (!remote.IsDone())
        remote.UpdateState();
    start = std::chrono::steady_clock::now();
    remote.GetResult();
    seconds += Seconds(std::chrono::steady_clock::now() - start);
    std::string error;
    if (remote.GetError(error)) {
        std::fprintf(stderr, "worker_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint8_t> pixels = NoisyImage();
    AlgorithmRemote remote(argc > 1 ? std::string(argv[1]) : CALMORA_HELPER_PATH);
    remote.m_Settings.gpu = 0;
    remote.m_Params.iterations = 0;
    TransferSeconds(remote, pixels); // starts the worker
    std::vector<double> transfers;
    for (int i = 0; i < 5; ++i)
        transfers.push_back(TransferSeconds(remote, pixels));
    std::sort(transfers.begin(), transfers.end());
    const double transfer = transfers[transfers.size() / 2];

    calmora::Algorithm algorithm;
    algorithm.m_Settings.gpu = 0;
    CImg image;
    image.Wrap(pixels.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);
    algorithm.SetImage(image);
    const auto start = std::chrono::steady_clock::now();
    algorithm.Run();
    while (algorithm.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double smoothing = Seconds(std::chrono::steady_clock::now() - start);
    std::string error;
    if (algorithm.GetError(error)) {
        std::fprintf(stderr, "worker_bench: smoothing failed: %s\n", error.c_str());
        return 1;
    }

    const double megabytes = static_cast<double>(pixels.size()) / (1 << 20);
    std::printf("Image: %dx%d, %d channels, 8-bit (%.0f MiB)\n", kWidth, kHeight, kChannels, megabytes);
    std::printf("Transfer to the worker and back (median of %zu): %.3f s (%.0f MiB/s each way)\n", transfers.size(),
                transfer, megabytes / (transfer / 2));
    std::printf("Default smoothing, processor, %d threads: %.3f s\n", ResolveThreadCount(0, ProcessorCount()),
                smoothing);
    std::printf("Transfer as a share of the smoothing: %.2f %% (target: at most 5 %%)\n", 100.0 * transfer / smoothing);
    return 0;
}
