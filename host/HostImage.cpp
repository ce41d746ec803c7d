#include "host/HostImage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "common/Helpers.h"
#include "host/PhotoshopErrorException.h"

namespace {

VRect FromHost(const Rect& r) { return {r.top, r.left, r.bottom, r.right}; }

// Clamping keeps a large coordinate at the edge: 40000 becomes 32767, where a plain cast would
// wrap to -25536.
int16_t To16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

Rect ToHost(const VRect& r) { return {To16(r.top), To16(r.left), To16(r.bottom), To16(r.right)}; }

void SetRect(FilterRecord& record, VRect BigDocumentStruct::*big, Rect FilterRecord::*small, const VRect& rect)
{
    if (Uses32BitCoordinates(record))
        record.bigDocumentData->*big = rect;
    else
        record.*small = ToHost(rect);
}

[[noreturn]] void Refuse(const char* field, long long value, const char* why)
{
    throw Exception(StringPrintf("The host's image does not fit its description: %s is %lld (%s)", field, value, why));
}

void ClearOutsideRect(CImg& mask, VRect rect)
{
    const int w = mask.m_iWidth;
    const int h = mask.m_iHeight;
    // The host's rectangle may reach past the image, so its edges are limited first; the memset
    // lengths below can then be neither negative nor too long.
    const int top = std::clamp(rect.top, 0, h);
    const int bottom = std::clamp(rect.bottom, 0, h);
    const int left = std::clamp(rect.left, 0, w);
    const int right = std::clamp(rect.right, 0, w);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = mask.Row(y);
        if (y < top || y >= bottom) {
            std::memset(row, 0, static_cast<size_t>(w));
            continue;
        }
        // Inside the rectangle's rows only the two sides are cleared: with width 10, left 3 and
        // right 7, bytes 0 to 2 and 7 to 9 become zero and 3 to 6 keep their mask values.
        std::memset(row, 0, static_cast<size_t>(left));
        if (right < w)
            std::memset(row + right, 0, static_cast<size_t>(w - right));
    }
}

} // namespace

bool Uses32BitCoordinates(const FilterRecord& record)
{
    // Both parts are needed: the structure must exist and the flag in it must be set, otherwise
    // the 16-bit fields count.
    return record.bigDocumentData != nullptr && record.bigDocumentData->PluginUsing32BitCoordinates != 0;
}

ImageSize GetImageSize(const FilterRecord& record)
{
    // h is the horizontal extent and v the vertical one, hence width before height.
    if (Uses32BitCoordinates(record))
        return {record.bigDocumentData->imageSize32.h, record.bigDocumentData->imageSize32.v};
    return {record.imageSize.h, record.imageSize.v};
}

VRect GetFilterRect(const FilterRecord& record)
{
    if (Uses32BitCoordinates(record))
        return record.bigDocumentData->filterRect32;
    return FromHost(record.filterRect);
}

void SetInRect(FilterRecord& record, const VRect& rect)
{
    SetRect(record, &BigDocumentStruct::inRect32, &FilterRecord::inRect, rect);
}

void SetOutRect(FilterRecord& record, const VRect& rect)
{
    SetRect(record, &BigDocumentStruct::outRect32, &FilterRecord::outRect, rect);
}

void SetMaskRect(FilterRecord& record, const VRect& rect)
{
    SetRect(record, &BigDocumentStruct::maskRect32, &FilterRecord::maskRect, rect);
}

PlaneLayout GetPlaneLayout(const FilterRecord& record)
{
    // Layer planes take precedence: 3 of them with one transparency plane give 3 colour planes
    // plus transparency.
    if (record.inLayerPlanes > 0)
        return {record.inLayerPlanes, record.inTransparencyMask > 0};
    // Non-layer planes count only when no layer, transparency or mask plane is present; any other
    // mix falls back to the plain plane count without transparency.
    if (record.inNonLayerPlanes > 0 &&
        record.inLayerPlanes + record.inTransparencyMask + record.inLayerMasks + record.inInvertedLayerMasks == 0)
        return {record.inNonLayerPlanes, false};
    return {record.planes, false};
}

void ReadHostImage(FilterRecord& record, CImg& source, CImg& mask, const HostImageOptions& options)
{
    const ImageSize size = GetImageSize(record);
    if (size.width < 0)
        Refuse("the image width", size.width, "negative");
    if (size.height < 0)
        Refuse("the image height", size.height, "negative");
    if (record.depth != 8 && record.depth != 16)
        Refuse("depth", record.depth, "8 or 16 bits expected");
    if (record.planes < 1)
        Refuse("planes", record.planes, "at least 1 expected");
    const int bytesPerSample = record.depth / 8;
    // Every factor is below 2^31, so these products fit in 64 bits.
    const int64_t rowBytes = int64_t{size.width} * bytesPerSample * record.planes;
    if (rowBytes > std::numeric_limits<int32_t>::max())
        Refuse("the row size in bytes", rowBytes, "more than a row stride can hold");

    const VRect whole{0, 0, size.height, size.width};
    SetOutRect(record, whole);
    SetMaskRect(record, whole);
    record.inLoPlane = record.outLoPlane = 0;
    record.inHiPlane = record.outHiPlane = static_cast<int16_t>(record.planes - 1);
    record.inputRate = 0x10000;
    record.maskRate = 0x10000;
    record.inputPadding = 255;
    record.maskPadding = 255;

    const OSErr error = options.advanceState  ? options.advanceState(record)
                        : record.advanceState ? record.advanceState()
                                              : static_cast<OSErr>(errPlugInHostInsufficient);
    if (error != noErr) {
        if (options.logFailure)
            Log("advanceState failed (error %i)\n", error);
        throw PhotoshopErrorException(error);
    }

    if (size.width > 0 && size.height > 0) {
        if (record.outData == nullptr)
            Refuse("outData", 0, "no output buffer");
        if (record.outRowBytes < rowBytes)
            Refuse("outRowBytes", record.outRowBytes,
                   StringPrintf("at least %lld expected", static_cast<long long>(rowBytes)).c_str());
        // 16-bit samples are read as such: rows and buffer must keep them aligned.
        if (bytesPerSample == 2 && reinterpret_cast<uintptr_t>(record.outData) % 2 != 0)
            Refuse("outData", static_cast<long long>(reinterpret_cast<uintptr_t>(record.outData)),
                   "16-bit samples at an odd address");
        if (bytesPerSample == 2 && record.outRowBytes % 2 != 0)
            Refuse("outRowBytes", record.outRowBytes, "odd for 16-bit samples");
        if (record.maskData != nullptr && record.maskRowBytes < size.width)
            Refuse("maskRowBytes", record.maskRowBytes, StringPrintf("at least %d expected", size.width).c_str());
    }

    source.Wrap(static_cast<uint8_t*>(record.outData), size.width, size.height, bytesPerSample, record.planes,
                record.outRowBytes);
    mask.Allocate(size.width, size.height, 1, 1);
    if (record.maskData != nullptr) {
        const auto* from = static_cast<const uint8_t*>(record.maskData);
        for (int y = 0; y < size.height; ++y)
            std::memcpy(mask.Row(y), from + static_cast<size_t>(y) * static_cast<size_t>(record.maskRowBytes),
                        static_cast<size_t>(size.width));
    } else {
        for (int y = 0; y < size.height; ++y)
            std::memset(mask.Row(y), 255, static_cast<size_t>(size.width));
    }
    ClearOutsideRect(mask, GetFilterRect(record));
}
