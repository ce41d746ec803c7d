// libFuzzer target: arbitrary bytes as a TIFF file, through the reader filterhost uses and on into
// the host's buffer. Nothing may crash, leak, abort or print; whatever is accepted must be consistent.
#include <cstddef>
#include <cstdint>
#include <new>

#include "filterhost/HostError.h"
#include "filterhost/PixelExchange.h"
#include "filterhost/TiffFile.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const filterhost::FileImage image = filterhost::DecodeTiff(data, size, "fuzz.tiff");
        Check(image.width > 0 && image.height > 0);
        if (image.mode == filterhost::FileMode::Bitmap || image.mode == filterhost::FileMode::Indexed) {
            Check(!image.pixels);
            return 0;
        }
        Check(image.pixels != nullptr && (image.depth == 8 || image.depth == 16));
        const filterhost::HostBuffer buffer = filterhost::MakeHostBuffer(image);
        Check(buffer.RowBytes() * size_t(buffer.height) == image.ByteCount());
    } catch (const filterhost::HostError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
