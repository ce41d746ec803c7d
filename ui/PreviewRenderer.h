// PreviewRenderer: the dialog context of the filter dialog. It keeps the parameter sets, gets the
// source pixels of the visible region in display format, runs the plug-in's algorithm on an 8-bit
// copy of them in the background (Calmora: in the worker through AlgorithmRemote; Acutix: an
// in-process Algorithm), keeps the previous result for an instant return, and composes the display
// modes.
//
// Threading: every operation runs on the dialog's thread. The run writes only into the result
// tile's m_Work, which is read only after the run has been seen to end, and a run is stopped before
// the tile owning m_Work is freed or replaced. The runner's Finished only posts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/CImg.h"
#include "ui/ConvertToDisplay.h"
#include "ui/PreviewTile.h"

template <class Plugin>
class PreviewRenderer {
public:
    using Params = typename Plugin::Params;
    using Settings = typename Plugin::Settings;
    using Runner = typename Plugin::Runner;
    using Callbacks = typename Plugin::Callbacks;
    using Tile = PreviewTile<Plugin>;

    struct Region {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    explicit PreviewRenderer(std::unique_ptr<Runner> runner);
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // The source region for a view: enlarged by the plug-in's region factor and limited to the host
    // image. Calmora converts only the pixels the previous region did not have; starts no run.
    void SetRegion(int32_t x, int32_t y, int32_t width, int32_t height);
    // Starts a run for m_PreviewParams and m_PreviewSettings unless the shown or the cached result
    // already is that; takes the callbacks (installs them in the runner or drops them).
    void Update(std::unique_ptr<Callbacks> callbacks);
    // Collects a finished run; false while it runs, with its progress.
    bool Poll(float& progress);
    bool IsRendering() const { return m_bRendering; }
    // The tile a paint shows: the source while panning, the cache while a new run works, else the
    // result.
    const Tile& TileToPaint(bool dragging) const;
    // Acutix: the whole host image into m_SourceTile, once before the dialog opens.
    void ConvertHostImage();
    // Stops a run (Calmora: resets the worker; Acutix: cancels and waits for the threads).
    void Stop();

    Region m_Region; // Acutix: the current region
    Tile m_ResultTile;
    Tile m_SourceTile;
    CImg m_HostImage; // views set by the start flow
    CImg m_HostMask;  // not used by the preview
    PlaneLayout m_HostLayout;
    std::string m_sError;
    Tile m_CacheTile;
    std::unique_ptr<Runner> m_pRunner;
    bool m_bRendering = false;
    Params m_Params{};
    Params m_CompareParams{};
    Settings m_Settings{};
    Params m_PreviewParams{};
    Settings m_PreviewSettings{};

private:
    void StopRun();
    void ConvertRegion(int32_t x, int32_t y, int32_t width, int32_t height);
};

// Defined for CalmoraDialog and AcutixDialog in PreviewRenderer.cpp.
