#include "ui/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kZoomFactors[] = {0.38, 0.42, 0.46, 0.51, 0.56, 0.62, 0.68, 0.75, 0.82, 0.9, 1.0,
                                   1.1,  1.21, 1.33, 1.46, 1.61, 1.77, 1.95, 2.14, 2.36, 3.59};
static_assert(std::size(kZoomFactors) == kMaxZoom - kMinZoom + 1);

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

} // namespace

// An index outside the range takes the nearest end; index 0 reads entry 10, the factor 1.0.
double ZoomFactor(int32_t index) { return kZoomFactors[std::clamp(index, kMinZoom, kMaxZoom) - kMinZoom]; }

std::string ZoomText(int32_t index) { return "Zoom " + std::to_string(Round(ZoomFactor(index) * 100)) + " %"; }

int32_t LimitViewOrigin(int32_t origin, int32_t visible, int32_t imageSize)
{
    return std::clamp(origin, 0, std::max(imageSize - visible, 0));
}

ResultRect ResultRectFor(int32_t display, int32_t width, int32_t height)
{
    switch (display) {
    case DISPLAY_INSIDE:
        // A 400 × 200 tile gives top 50, left 25, bottom 150, right 375.
        return {width / 8, height / 8, height - width / 8, width - height / 8};
    case DISPLAY_SIDE_BY_SIDE:
        return {0, width / 2, height, width};
    default:
        return {0, 0, height, width};
    }
}

PaintList PaintPreview(const CImg& image, int32_t tileX, int32_t tileY, const PreviewView& view)
{
    PaintList list;
    list.frame = {0, 0, view.iClientWidth, view.iClientHeight};
    const int32_t L = 1, T = 1, R = view.iClientWidth - 1, B = view.iClientHeight - 1;

    const double z = ZoomFactor(view.iZoom);
    const int32_t tw = image.m_iWidth, th = image.m_iHeight;
    int32_t sx = view.iViewX - tileX, sy = view.iViewY - tileY;
    int32_t sw = tw - sx, sh = th - sy;
    int32_t dx = L, dy = T, dw = R - L, dh = B - T;
    // The shift is negative: at zoom 1 a view x of -20 moves dx from 1 to 21 and takes 20 off dw.
    if (view.iViewX < 0) {
        const int32_t shift = static_cast<int32_t>(view.iViewX * z);
        sx = 0;
        sw = tw + tileX;
        dx -= shift;
        dw += shift;
    }
    if (view.iViewY < 0) {
        const int32_t shift = static_cast<int32_t>(view.iViewY * z);
        sy = 0;
        sh = th + tileY;
        dy -= shift;
        dh += shift;
    }
    // n source pixels fill the width; if the tile has fewer, the destination shrinks instead,
    // which keeps the scale.
    const int32_t n = Round(dw / z);
    if (sw < n)
        dw = Round(sw * z);
    else
        sw = n;
    const int32_t m = Round(dh / z);
    if (sh < m)
        dh = Round(sh * z);
    else
        sh = m;

    // The list points at the image, so the tile must outlive the paint.
    if (dw > 0 && dh > 0 && !image.Empty())
        list.blit = PaintBlit{&image, sx, sy, sw, sh, dx, dy, dw, dh};
    else
        dw = dh = 0; // nothing drawn: the fills cover the whole inner rectangle

    auto fill = [&list](PaintRect r) {
        if (r.right > r.left && r.bottom > r.top)
            list.blackFills.push_back(r);
    };
    fill({L, std::max(T, dy + dh), R, B});
    fill({std::max(L, dx + dw), T, R, B});
    fill({L, T, std::min(R, dx), B});
    fill({L, T, R, std::min(B, dy)});
    return list;
}
