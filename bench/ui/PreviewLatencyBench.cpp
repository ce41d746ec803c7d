// The dialog's preview latency: with the real worker, the time from a changed value to the finished
// preview of the default view (zoom 1, 398 × 398 visible, the 497 × 497 region) at the default
// parameters, against the smoothing of the same region in this process, interleaved in one run. The
// difference is the dialog's own share: the tile copies, the transfer to the worker and back, the
// composition (the region's display conversion happens when the view changes, not here). Also the
// time a value changed back takes to show its cached result.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchUtil.h"
#include "calmora/SmoothingKernel.h"
#include "common/Helpers.h"
#include "plugins/calmora/CalmoraDialog.h"
#include "ui/DialogModel.h"
#include "ui/FinishedSignal.h"
#include "ui/PreviewRenderer.h"
#include "worker/RemoteRun.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200, kChannels = 3;

std::vector<uint8_t> NoisyImage()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * kChannels);
    std::mt19937 random(1);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(((i / kChannels) % kWidth > kWidth / 2 ? 170 : 80) + random() % 31);
    return pixels;
}

// Stands in for the dialog window: the finished signal wakes the waiting poll loop, as the posted
// timer message wakes the dialog.
class SignalWindow {
public:
    void Post()
    {
        std::lock_guard lock(m_Mutex);
        m_bPosted = true;
        m_Cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_Mutex);
        m_Cv.wait(lock, [this] { return m_bPosted; });
        m_bPosted = false;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bPosted = false;
};

class SignalCallbacks : public FilterRunCallbacks {
public:
    explicit SignalCallbacks(SignalWindow& window) : m_Window(window) {}
    void Finished() override { m_Window.Post(); }

private:
    SignalWindow& m_Window;
};

void Fail(const std::string& text)
{
    std::fprintf(stderr, "preview_bench: %s\n", text.c_str());
    std::exit(1);
}

// Update with the renderer's values, then poll at each signal until the result is collected.
using Model = DialogModel<CalmoraDialog::Params, CalmoraDialog::Settings>;

double PreviewSeconds(PreviewRenderer<CalmoraDialog>& preview, const Model& model, SignalWindow& window)
{
    const double t0 = SecondsNow();
    preview.Update(model.m_PreviewParams, model.m_PreviewSettings, std::make_unique<SignalCallbacks>(window));
    float progress = 0;
    while (!preview.Poll(progress))
        window.Wait();
    const double seconds = SecondsNow() - t0;
    if (!preview.m_sError.empty())
        Fail(preview.m_sError);
    return seconds;
}

double InProcessSeconds(const CImg& region, const calmora::SmoothingParameters& params)
{
    std::vector<uint8_t> pixels(region.m_pData, region.m_pData + region.ByteCount());
    CImg image;
    image.Wrap(pixels.data(), region.m_iWidth, region.m_iHeight, 1, 4, region.m_iStride);
    calmora::Algorithm algorithm;
    algorithm.m_Params = params;
    calmora::SetDefaults(algorithm.m_Settings);
    algorithm.m_Settings.gpu = 0;
    algorithm.m_Settings.threads = 0;
    algorithm.SetImage(image);
    const double t0 = SecondsNow();
    algorithm.Run();
    while (algorithm.IsRunning())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = SecondsNow() - t0;
    std::string error;
    if (algorithm.GetError(error))
        Fail(error);
    return seconds;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::vector<uint8_t> pixels = NoisyImage();
    CImg host;
    host.Wrap(pixels.data(), kWidth, kHeight, 1, kChannels, kWidth * kChannels);

    PreviewRenderer<CalmoraDialog> preview(
        std::make_unique<RemoteRun>(argc > 1 ? std::string(argv[1]) : CALMORA_HELPER_PATH));
    Model model;
    preview.m_HostImage.View(host, 0, 0);
    preview.m_HostLayout = {3, false};
    model.m_PreviewParams = CalmoraDialog::DefaultParams();
    calmora::SetDefaults(model.m_PreviewSettings);
    model.m_PreviewSettings.gpu = 0; // the processor path on both sides
    // The default view, as the dialog opens it: SetView(0, 0) at zoom 1 asks for 398 × 398, the
    // region is 497 × 497 (limited to the image, it starts at its corner).
    preview.SetRegion(0, 0, 398, 398);
    const CImg& region = preview.m_SourceTile.m_Image;
    std::printf("region %d x %d at (%d, %d), default parameters, %d processors\n", region.m_iWidth, region.m_iHeight,
                preview.m_SourceTile.m_iX, preview.m_SourceTile.m_iY, ProcessorCount());

    SignalWindow window;
    PreviewSeconds(preview, model, window); // starts the worker
    std::vector<double> latency, smoothing, cached;
    const float amplitude = model.m_PreviewParams.amplitude;
    for (int i = 0; i < repeats; ++i) {
        // A value never rendered before, so nothing is cached; then the same value in-process.
        model.m_PreviewParams.amplitude = amplitude + 0.5f * static_cast<float>(i + 1);
        latency.push_back(PreviewSeconds(preview, model, window));
        smoothing.push_back(InProcessSeconds(region, model.m_PreviewParams));
        // Changed back to the previous value: the cache shows it.
        model.m_PreviewParams.amplitude = amplitude + 0.5f * static_cast<float>(i);
        const double t0 = SecondsNow();
        preview.Update(model.m_PreviewParams, model.m_PreviewSettings, std::make_unique<SignalCallbacks>(window));
        float progress = 0;
        const bool shown = preview.Poll(progress);
        cached.push_back(SecondsNow() - t0);
        if (!shown || preview.m_ResultTile.m_Params.amplitude != model.m_PreviewParams.amplitude)
            Fail("the changed-back value was not a cache hit");
        model.m_PreviewParams.amplitude = amplitude + 0.5f * static_cast<float>(i + 1);
        preview.Update(model.m_PreviewParams, model.m_PreviewSettings,
                       std::make_unique<SignalCallbacks>(window)); // back to the latest: also cached
    }
    const double l = Median(latency), s = Median(smoothing), c = Median(cached);
    std::printf("value change to finished preview: median %.1f ms over %d runs\n", l * 1e3, repeats);
    std::printf("smoothing of the same region in-process: median %.1f ms\n", s * 1e3);
    std::printf("dialog overhead (conversion, transfer, composition): %.1f ms, %.1f %% on top of the smoothing\n",
                (l - s) * 1e3, (l / s - 1) * 100);
    std::printf("changed-back value shown from the cache: median %.3f ms\n", c * 1e3);
    return 0;
}
