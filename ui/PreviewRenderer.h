// PreviewRenderer: the preview of the filter dialog. It gets the source pixels of the visible
// region in display format, runs the filter on an 8-bit copy of them in the background through
// the plug-in's preview run (wherever that runs), keeps the previous result for an instant
// return, and composes the display modes.
//
// Threading: every operation runs on the dialog's thread. The run writes only into the result
// tile's m_Work, which is read only after the run has been seen to end, and a run is stopped before
// the tile owning m_Work is freed or replaced. The run's Finished only posts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "algorithm/FilterRun.h"
#include "common/CImg.h"
#include "ui/ConvertToDisplay.h"
#include "ui/PreviewTile.h"

template <class Plugin>
class PreviewRenderer {
public:
    using Params = typename Plugin::Params;
    using Settings = typename Plugin::Settings;
    using Run = FilterRun<Params, Settings>;
    using Tile = PreviewTile<Plugin>;

    struct Region {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    explicit PreviewRenderer(std::unique_ptr<Run> run);
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // The source region for a view: enlarged by the plug-in's region factor and limited to the host
    // image. Unless the whole image has been converted, converts only the pixels the previous
    // region did not have; starts no run.
    void SetRegion(int32_t x, int32_t y, int32_t width, int32_t height);
    // Starts a run for params and settings unless the shown or the cached result already is that;
    // takes the callbacks (installs them in the run or drops them).
    void Update(const Params& params, const Settings& settings, std::unique_ptr<FilterRunCallbacks> callbacks);
    // Collects a finished run; false while it runs, with its progress.
    bool Poll(float& progress);
    bool IsRendering() const { return m_bRendering; }
    // The tile a paint shows: the source while panning, the cache while a new run works, else the
    // result.
    const Tile& TileToPaint(bool dragging) const;
    // The whole host image into m_SourceTile, once before the dialog opens, so that pans need no
    // conversion (for a filter fast enough to take the whole image's display copy).
    void ConvertHostImage();
    // Stops a run; the run object stays for the next one.
    void Stop();

    Region m_Region; // the current region
    Tile m_ResultTile;
    Tile m_SourceTile;
    CImg m_HostImage; // views set by the start flow
    CImg m_HostMask;  // not used by the preview
    PlaneLayout m_HostLayout;
    std::string m_sError;
    Tile m_CacheTile;
    std::unique_ptr<Run> m_pRun;
    bool m_bRendering = false;

private:
    void ConvertRegion(int32_t x, int32_t y, int32_t width, int32_t height);

    bool m_bWholeImage = false; // m_SourceTile holds the whole host image
};

// Instantiated by each plug-in for its dialog trait (ui/PreviewRenderer.inl).
