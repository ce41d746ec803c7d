// The preview's arithmetic: zoom factors, the part of a tile that a display mode shows processed,
// and where a tile lands in the preview area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/CImg.h"

constexpr int32_t kMinZoom = -10;
constexpr int32_t kMaxZoom = 10;

// Preview pixels per image pixel of a zoom index (−10 … 10).
double ZoomFactor(int32_t index);
// The zoom factor as the dialog shows it beside the preview: "Zoom 38 %".
std::string ZoomText(int32_t index);
// A view origin on one axis kept on the image: the view never shows black on one side while image
// lies out of view on the other. An image narrower than the view starts at the view's edge.
int32_t LimitViewOrigin(int32_t origin, int32_t visible, int32_t imageSize);

enum DisplayMode : int32_t { DISPLAY_NORMAL = 0, DISPLAY_INSIDE = 1, DISPLAY_SIDE_BY_SIDE = 2 };

// The part of a tile that the finished result replaces, bounds included.
struct ResultRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};
// "Inside" takes its vertical margins from the width and its horizontal ones from the height.
ResultRect ResultRectFor(int32_t display, int32_t width, int32_t height);

// A rectangle of the preview area's client coordinates; right and bottom are exclusive.
struct PaintRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PaintRect&) const = default;
};

// A part of a display image stretched onto the preview without smoothing.
struct PaintBlit {
    const CImg* pImage = nullptr; // 32 bits per pixel: blue, green, red, an ignored byte
    int32_t sx = 0, sy = 0, sw = 0, sh = 0;
    int32_t dx = 0, dy = 0, dw = 0, dh = 0;
};

// What the toolkit draws for one paint of the preview area, in this order: a 1-pixel black frame
// along the edge of `frame`, the blit if any, then the black fills.
struct PaintList {
    PaintRect frame;
    std::optional<PaintBlit> blit;
    std::vector<PaintRect> blackFills;
};

struct PreviewView {
    int32_t iViewX = 0, iViewY = 0; // image pixel at the top-left of the preview
    int32_t iZoom = 0;
    int32_t iClientWidth = 0, iClientHeight = 0;
};

// The tile's image (may be empty) with its origin in image coordinates.
PaintList PaintPreview(const CImg& image, int32_t tileX, int32_t tileY, const PreviewView& view);
