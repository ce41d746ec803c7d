// The plug-in's one contact with the host's pixels: sizes and rectangles in the host's 16- or
// 32-bit fields, the request for the whole document and selection, and the two images handed to
// the filter (a view of the host's output buffer and an owned mask).
//
// Coordinates: the 32-bit fields of bigDocumentData when it is present and its
// PluginUsing32BitCoordinates is set, else the 16-bit fields of the record.
#pragma once

#include <functional>

#include "common/CImg.h"
#include "host/HostInterface.h"

struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

bool Uses32BitCoordinates(const FilterRecord& record);
ImageSize GetImageSize(const FilterRecord& record);
VRect GetFilterRect(const FilterRecord& record);
void SetInRect(FilterRecord& record, const VRect& rect);
void SetOutRect(FilterRecord& record, const VRect& rect);
void SetMaskRect(FilterRecord& record, const VRect& rect);

// How the samples of a pixel divide into colour planes and a transparency plane.
struct PlaneLayout {
    int colourPlanes = 0;
    bool transparency = false;
};
PlaneLayout GetPlaneLayout(const FilterRecord& record);

struct HostImageOptions {
    // Runs the host's advanceState; a plug-in whose run shares the host's process holds its
    // HostCallLock around it.
    std::function<OSErr(FilterRecord&)> advanceState;
    // Whether a failing advanceState is logged.
    bool logFailure = true;
};

// Requests the whole image and the selection, calls advanceState once and yields the source (a
// view of outData) and the mask (owned, one byte per pixel, zero outside the filter rectangle).
// A failing advanceState throws PhotoshopErrorException with its code; a buffer that does not
// match what the record declares throws an Exception naming the field and its value.
void ReadHostImage(FilterRecord& record, CImg& source, CImg& mask, const HostImageOptions& options = {});
