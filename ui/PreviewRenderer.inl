// The preview renderer's definitions, included where a plug-in instantiates it for its dialog trait.
#pragma once

#include "ui/PreviewRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/Diagnostics.h"
#include "common/Helpers.h"
#include "ui/Records.h"

namespace preview_detail {

template <class Tile>
bool SameArea(const Tile& a, const Tile& b)
{
    return a.m_Image.m_iWidth == b.m_Image.m_iWidth && a.m_Image.m_iHeight == b.m_Image.m_iHeight && a.m_iX == b.m_iX &&
           a.m_iY == b.m_iY;
}

inline void CopyImage(CImg& to, const CImg& from)
{
    to.Allocate(from.m_iWidth, from.m_iHeight, from.m_iBytesPerSample, from.m_iChannels, from.m_iStride);
    if (!from.Empty())
        std::memcpy(to.m_pData, from.m_pData, from.ByteCount());
}

} // namespace preview_detail

template <class Plugin>
PreviewRenderer<Plugin>::PreviewRenderer(std::unique_ptr<Run> run) : m_pRun(std::move(run))
{
}

template <class Plugin>
PreviewRenderer<Plugin>::~PreviewRenderer()
{
    Stop();
}

template <class Plugin>
void PreviewRenderer<Plugin>::Stop()
{
    if (m_pRun)
        m_pRun->Stop();
}

template <class Plugin>
void PreviewRenderer<Plugin>::ConvertHostImage()
{
    AllocateDisplayImage(m_SourceTile.m_Image, m_HostImage.m_iWidth, m_HostImage.m_iHeight);
    ConvertToDisplay(m_HostImage, m_HostLayout, m_SourceTile.m_Image);
    m_SourceTile.m_iX = 0;
    m_SourceTile.m_iY = 0;
    m_bWholeImage = true;
}

template <class Plugin>
void PreviewRenderer<Plugin>::SetRegion(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t dw = static_cast<int32_t>(width * Plugin::kRegionFactor) - width;
    x -= dw / 2;
    width += dw;
    const int32_t dh = static_cast<int32_t>(height * Plugin::kRegionFactor) - height;
    y -= dh / 2;
    height += dh;

    const int32_t imageWidth = m_HostImage.m_iWidth, imageHeight = m_HostImage.m_iHeight;
    x = std::max(std::min(x, imageWidth), 0);
    y = std::max(std::min(y, imageHeight), 0);
    width = std::max(std::min(width, imageWidth - x), 0);
    height = std::max(std::min(height, imageHeight - y), 0);

    m_Region = {x, y, width, height};
    if (!m_bWholeImage)
        ConvertRegion(x, y, width, height);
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
    const int32_t left = std::max(x, ox), right = std::min(x + width, ox + old.m_iWidth);
    const int32_t top = std::max(y, oy), bottom = std::min(y + height, oy + old.m_iHeight);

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
        convert(x, y, width, top - y);
        convert(x, bottom, width, y + height - bottom);
        convert(x, top, left - x, bottom - top);
        convert(right, top, x + width - right, bottom - top);
    }
    m_SourceTile.m_Image = std::move(image);
    m_SourceTile.m_iX = x;
    m_SourceTile.m_iY = y;
}

template <class Plugin>
void PreviewRenderer<Plugin>::Update(const Params& params, const Settings& settings,
                                     std::unique_ptr<FilterRunCallbacks> callbacks)
{
    // The wanted tile, described before any pixel is copied.
    Tile wanted;
    const int32_t width = m_Region.width, height = m_Region.height;
    wanted.m_iX = m_Region.x;
    wanted.m_iY = m_Region.y;
    CopyRecord(wanted.m_Params, params);
    CopyRecord(wanted.m_Settings, settings);
    wanted.m_ResultRect = ResultRectFor(settings.display, width, height);
    auto sameArea = [&](const Tile& t) {
        return t.m_Image.m_iWidth == width && t.m_Image.m_iHeight == height && t.m_iX == wanted.m_iX &&
               t.m_iY == wanted.m_iY;
    };
    auto sameResult = [&](const Tile& t) {
        return !t.Empty() && sameArea(t) && SameRecord(t.m_Params, wanted.m_Params) &&
               SameRecord(t.m_Settings, wanted.m_Settings);
    };

    if (sameResult(m_ResultTile))
        return; // running or finished, it is the wanted one
    if (m_bRendering) {
        Log("%.3f: Stopping preview renderer\n", SecondsNow());
        m_pRun->Stop();
        Log("%.3f: Stopped\n", SecondsNow());
        m_bRendering = false;
        m_ResultTile.Free();
    }
    if (sameResult(m_CacheTile)) {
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
    if (m_ResultTile.Empty() || !preview_detail::SameArea(m_CacheTile, m_ResultTile))
        m_CacheTile.Free();
    // An empty region has nothing to process: the tiles stay empty and the preview paints black.
    if (m_ResultTile.Empty())
        return;

    m_ResultTile.m_Image.CopyFrom(m_SourceTile.m_Image, m_Region.x - m_SourceTile.m_iX, m_Region.y - m_SourceTile.m_iY,
                                  0, 0, width, height);
    preview_detail::CopyImage(m_ResultTile.m_Work, m_ResultTile.m_Image);

    m_pRun->SetCallbacks(std::move(callbacks));
    Settings runSettings;
    CopyRecord(runSettings, settings);
    runSettings.threads = 0; // a preview always uses every processor
    Log("%.3f: Starting preview renderer\n", SecondsNow());
    m_pRun->Start(m_ResultTile.m_Work, CImg(), params, runSettings);
    m_bRendering = true;
}

template <class Plugin>
bool PreviewRenderer<Plugin>::Poll(float& progress)
{
    if (!m_bRendering)
        return true;
    if (!m_pRun->Poll(progress))
        return false;
    m_bRendering = false;

    std::string error;
    if (m_pRun->TakeError(error)) {
        Log("Error: %s\n", error.c_str());
        m_sError = std::move(error);
        return true; // the result tile keeps the unprocessed region
    }

    Tile& tile = m_ResultTile;
    const ResultRect& r = tile.m_ResultRect;
    const int32_t top = std::max(r.top, 0), left = std::max(r.left, 0);
    const int32_t bottom = std::min(r.bottom, tile.m_Image.m_iHeight - 1);
    const int32_t right = std::min(r.right, tile.m_Image.m_iWidth - 1);
    if (bottom >= top && right >= left)
        tile.m_Image.CopyFrom(tile.m_Work, left, top, left, top, right - left + 1, bottom - top + 1);
    Log("%.3f: finished\n", SecondsNow());
    return true;
}

template <class Plugin>
auto PreviewRenderer<Plugin>::TileToPaint(bool dragging) const -> const Tile&
{
    if (dragging)
        return m_SourceTile;
    if (m_bRendering && !m_CacheTile.Empty())
        return m_CacheTile;
    if (!m_ResultTile.Empty())
        return m_ResultTile;
    return m_SourceTile;
}
