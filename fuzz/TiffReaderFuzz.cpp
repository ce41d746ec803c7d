// libFuzzer target: arbitrary bytes as a TIFF file through the reader filterhost uses.
#include "filterhost/TiffFile.h"
#include "fuzz/ImageReaderFuzz.h"

namespace {

filterhost::FileImage Decode(const uint8_t* data, size_t size)
{
    return filterhost::DecodeTiff(data, size, "fuzz.tiff");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzing::FuzzImageReader(Decode, data, size);
}
