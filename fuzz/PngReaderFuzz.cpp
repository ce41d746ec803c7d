// libFuzzer target: arbitrary bytes as a PNG file through the reader filterhost uses.
#include "filterhost/PngFile.h"
#include "fuzz/ImageReaderFuzz.h"

namespace {

filterhost::FileImage Decode(const uint8_t* data, size_t size) { return filterhost::DecodePng(data, size, "fuzz.png"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzing::FuzzImageReader(Decode, data, size);
}
