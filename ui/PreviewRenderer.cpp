/*
 * Turns host pixels into preview tiles and runs the plug-in's algorithm on them. SetRegion or
 * ConvertHostImage fills the source tile, Update copies the region into a result tile and starts
 * the runner on its work copy, and Poll merges the processed pixels into the painted image once
 * the run has ended. The source must therefore be converted before Update, and Poll called until
 * it returns true. A cache tile holds an earlier result of the same region, which TileToPaint
 * picks while a run works.
 */
#include "ui/PreviewRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "ui/AcutixDialog.h"
#include "ui/CalmoraDialog.h"
#include "ui/Records.h"

namespace {

template <class Tile>
bool SameArea(const Tile& a, const Tile& b)
{
    return a.m_Image.m_iWidth == b.m_Image.m_iWidth && a.m_Image.m_iHeight == b.m_Image.m_iHeight && a.m_iX == b.m_iX &&
           a.m_iY == b.m_iY;
}

// The stride is taken over too, so one memcpy of the whole buffer is enough; an empty source
// leaves nothing to copy.
void CopyImage(CImg& to, const CImg& from)
{
    to.Allocate(from.m_iWidth, from.m_iHeight, from.m_iBytesPerSample, from.m_iChannels, from.m_iStride);
    if (!from.Empty())
        std::memcpy(to.m_pData, from.m_pData, from.ByteCount());
}

} // namespace

template <class Plugin>
PreviewRenderer<Plugin>::PreviewRenderer(std::unique_ptr<Runner> runner) : m_pRunner(std::move(runner))
{
}

template <class Plugin>
PreviewRenderer<Plugin>::~PreviewRenderer()
{
    // The runner may still be writing into m_ResultTile.m_Work, so it has to stop before the
    // members are destroyed.
    Stop();
}

template <class Plugin>
void PreviewRenderer<Plugin>::Stop()
{
    // A renderer may be built without a runner, but starting a run needs one.
    if (!m_pRunner)
        return;
    if constexpr (Plugin::kCalmora)
        m_pRunner->Reset();
    else
        m_pRunner->Cancel();
}

template <class Plugin>
void PreviewRenderer<Plugin>::ConvertHostImage()
{
    AllocateDisplayImage(m_SourceTile.m_Image, m_HostImage.m_iWidth, m_HostImage.m_iHeight);
    ConvertToDisplay(m_HostImage, m_HostLayout, m_SourceTile.m_Image);
    // With the origin at 0, 0 the coordinates of m_Region index this image directly, which Update
    // relies on when it copies the region.
    m_SourceTile.m_iX = 0;
    m_SourceTile.m_iY = 0;
}

template <class Plugin>
void PreviewRenderer<Plugin>::SetRegion(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The growth is split over both sides: a width of 400 with a factor of 1.5 gives dw 200, so x
    // moves back by 100 and the width becomes 600.
    const int32_t dw = static_cast<int32_t>(width * Plugin::kRegionFactor) - width;
    x -= dw / 2;
    width += dw;
    const int32_t dh = static_cast<int32_t>(height * Plugin::kRegionFactor) - height;
    y -= dh / 2;
    height += dh;

    const int32_t imageWidth = m_HostImage.m_iWidth, imageHeight = m_HostImage.m_iHeight;
    // The origin is limited first because the size limits depend on it. A negative x becomes 0
    // without shortening the width: x -50 and width 600 in an image 1000 wide give 0 and 600.
    x = std::max(std::min(x, imageWidth), 0);
    y = std::max(std::min(y, imageHeight), 0);
    width = std::max(std::min(width, imageWidth - x), 0);
    height = std::max(std::min(height, imageHeight - y), 0);

    if constexpr (Plugin::kCalmora)
        ConvertRegion(x, y, width, height);
    else
        m_Region = {x, y, width, height};
}

// A new display image for the region: the part the previous region had is copied, the rest is
// converted from the host in up to four strips (above, below, left and right of the overlap).
template <class Plugin>
void PreviewRenderer<Plugin>::ConvertRegion(int32_t x, int32_t y, int32_t width, int32_t height)
{
    CImg image;
    AllocateDisplayImage(image, width, height);

    const CImg& old = m_SourceTile.m_Image;
    const int32_t ox = m_SourceTile.m_iX, oy = m_SourceTile.m_iY;
    // The overlap of both regions in host coordinates; left >= right or top >= bottom means there
    // is none.
    const int32_t left = std::max(x, ox), right = std::min(x + width, ox + old.m_iWidth);
    const int32_t top = std::max(y, oy), bottom = std::min(y + height, oy + old.m_iHeight);

    // Takes host coordinates and skips empty strips, so the calls below need no tests of their
    // own. Both views share the pixels of their images, so the conversion writes straight into the
    // new one.
    auto convert = [&](int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
        if (sw <= 0 || sh <= 0)
            return;
        CImg from, to;
        from.View(m_HostImage, sx, sy, sw, sh);
        to.View(image, sx - x, sy - y, sw, sh);
        ConvertToDisplay(from, m_HostLayout, to);
    };
    if (old.Empty() || left >= right || top >= bottom) {
        convert(x, y, width, height);
    } else {
        image.CopyFrom(old, left - ox, top - oy, left - x, top - y, right - left, bottom - top);
        // The strips above and below span the full width, those at the sides just the overlap's
        // height, so no pixel is converted twice. Moving a 400-wide region from x 0 to 10 leaves
        // one strip at the right, 10 wide.
        convert(x, y, width, top - y);
        convert(x, bottom, width, y + height - bottom);
        convert(x, top, left - x, bottom - top);
        convert(right, top, x + width - right, bottom - top);
    }
    // This comes last, as old refers to the image being replaced.
    m_SourceTile.m_Image = std::move(image);
    m_SourceTile.m_iX = x;
    m_SourceTile.m_iY = y;
}

template <class Plugin>
void PreviewRenderer<Plugin>::StopRun()
{
    if constexpr (Plugin::kCalmora) {
        Log("%.3f: Stopping preview renderer\n", SecondsNow());
        m_pRunner->Reset();
        Log("%.3f: Stopped\n", SecondsNow());
    } else {
        if (m_pRunner->IsRunning())
            m_pRunner->Cancel();
    }
}

template <class Plugin>
void PreviewRenderer<Plugin>::Update(std::unique_ptr<Callbacks> callbacks)
{
    // The wanted tile, described before any pixel is copied.
    Tile wanted;
    // Calmora's source tile is the region itself; Acutix keeps the whole image and takes m_Region
    // out of it.
    int32_t width, height;
    if constexpr (Plugin::kCalmora) {
        width = m_SourceTile.m_Image.m_iWidth;
        height = m_SourceTile.m_Image.m_iHeight;
        wanted.m_iX = m_SourceTile.m_iX;
        wanted.m_iY = m_SourceTile.m_iY;
        wanted.m_bGpu = m_PreviewSettings.gpu != 0;
    } else {
        width = m_Region.width;
        height = m_Region.height;
        wanted.m_iX = m_Region.x;
        wanted.m_iY = m_Region.y;
    }
    CopyRecord(wanted.m_Params, m_PreviewParams);
    // The requested thread count is kept for comparing, although the run itself is started with 0.
    wanted.m_iThreads = m_PreviewSettings.threads;
    wanted.m_iDisplay = m_PreviewSettings.display;
    wanted.m_ResultRect = ResultRectFor(wanted.m_iDisplay, width, height);
    // Compares with the local width and height because wanted has no image yet.
    auto sameArea = [&](const Tile& t) {
        return t.m_Image.m_iWidth == width && t.m_Image.m_iHeight == height && t.m_iX == wanted.m_iX &&
               t.m_iY == wanted.m_iY;
    };
    auto sameResult = [&](const Tile& t) {
        return !t.Empty() && sameArea(t) && SameRecord(t.m_Params, wanted.m_Params) &&
               t.m_iThreads == wanted.m_iThreads && t.m_bGpu == wanted.m_bGpu && t.m_iDisplay == wanted.m_iDisplay;
    };

    // A failed run also matches here, so it is not repeated until a value or the region changes.
    if (sameResult(m_ResultTile))
        return; // running or finished, it is the wanted one
    // The run must end before its m_Work is freed. The unfinished tile is dropped rather than
    // cached, so during a quick series of changes the last finished result stays in the cache.
    if (m_bRendering) {
        StopRun();
        m_bRendering = false;
        m_ResultTile.Free();
    }
    if (sameResult(m_CacheTile)) {
        // Going from value A to B and back to A returns A's pixels at once, and a finished B
        // becomes the cache for the next change.
        std::swap(m_CacheTile, m_ResultTile);
        return;
    }
    if (!m_ResultTile.Empty() && sameArea(m_ResultTile)) {
        // The last result for this region becomes the cache, shown while the new run works.
        m_CacheTile.Free();
        std::swap(m_CacheTile, m_ResultTile);
    }
    AllocateDisplayImage(wanted.m_Image, width, height);
    m_ResultTile = std::move(wanted);
    // A cache of another region would paint the wrong part of the image during the run.
    if (m_ResultTile.Empty() || !SameArea(m_CacheTile, m_ResultTile))
        m_CacheTile.Free();
    // An empty region has nothing to process: the tiles stay empty and the preview paints black.
    if (m_ResultTile.Empty())
        return;

    if constexpr (Plugin::kCalmora)
        m_ResultTile.m_Image.CopyFrom(m_SourceTile.m_Image, 0, 0, 0, 0, width, height);
    else
        m_ResultTile.m_Image.CopyFrom(m_SourceTile.m_Image, m_Region.x, m_Region.y, 0, 0, width, height);
    // The run writes into this second copy. m_Image keeps the unprocessed pixels, which stay
    // visible outside the result rectangle and after a failure.
    CopyImage(m_ResultTile.m_Work, m_ResultTile.m_Image);

    m_pRunner->SetImage(m_ResultTile.m_Work);
    m_pRunner->SetCallbacks(std::move(callbacks));
    CopyRecord(m_pRunner->m_Params, m_PreviewParams);
    CopyRecord(m_pRunner->m_Settings, m_PreviewSettings);
    m_pRunner->m_Settings.threads = 0; // a preview always uses every processor
    if constexpr (Plugin::kCalmora)
        Log("%.3f: Starting preview renderer\n", SecondsNow());
    m_pRunner->Run();
    m_bRendering = true;
}

// True means that no run is under way, not that one succeeded; a failure leaves its text in
// m_sError. Acutix writes progress just while running, Calmora also in the call that finds the run
// done.
template <class Plugin>
bool PreviewRenderer<Plugin>::Poll(float& progress)
{
    if (!m_bRendering)
        return true;
    if constexpr (Plugin::kCalmora) {
        m_pRunner->UpdateState();
        progress = m_pRunner->Progress();
        if (!m_pRunner->IsDone())
            return false;
    } else {
        if (m_pRunner->IsRunning()) {
            progress = acutix::GetProgress(*m_pRunner);
            return false;
        }
    }
    // Cleared before the error checks, so a failed run is not collected a second time.
    m_bRendering = false;

    std::string error;
    bool failed = m_pRunner->GetError(error);
    if constexpr (Plugin::kCalmora) {
        // Fetching the result is an exchange with the worker and may fail in turn.
        if (!failed) {
            m_pRunner->GetResult();
            failed = m_pRunner->GetError(error);
        }
    }
    if (failed) {
        Log("Error: %s\n", error.c_str());
        m_sError = std::move(error);
        return true; // the result tile keeps the unprocessed region
    }

    Tile& tile = m_ResultTile;
    const ResultRect& r = tile.m_ResultRect;
    // The bounds are inclusive and may reach one past the tile, so they are cut to the last pixel.
    // Side by side on 400 × 300 gives left 200 and right 400, cut to 399: 200 columns are copied.
    const int32_t top = std::max(r.top, 0), left = std::max(r.left, 0);
    const int32_t bottom = std::min(r.bottom, tile.m_Image.m_iHeight - 1);
    const int32_t right = std::min(r.right, tile.m_Image.m_iWidth - 1);
    if (bottom >= top && right >= left)
        tile.m_Image.CopyFrom(tile.m_Work, left, top, left, top, right - left + 1, bottom - top + 1);
    if constexpr (Plugin::kCalmora)
        Log("%.3f: finished\n", SecondsNow());
    return true;
}

template <class Plugin>
auto PreviewRenderer<Plugin>::TileToPaint(bool dragging) const -> const Tile&
{
    // The source already has the pixels of the new region while the result still belongs to the
    // old one.
    if (dragging)
        return m_SourceTile;
    if (m_bRendering && !m_CacheTile.Empty())
        return m_CacheTile;
    if (!m_ResultTile.Empty())
        return m_ResultTile;
    return m_SourceTile;
}

// The member bodies are in this file, so another plug-in type needs its own line here to link.
template class PreviewRenderer<CalmoraDialog>;
template class PreviewRenderer<AcutixDialog>;
