// libFuzzer target: arbitrary bytes as a JPEG file through the reader filterhost uses.
#include "filterhost/JpegFile.h"
#include "fuzz/ImageReaderFuzz.h"

namespace {

filterhost::FileImage Decode(const uint8_t* data, size_t size)
{
    return filterhost::DecodeJpeg(data, size, "fuzz.jpeg");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzing::FuzzImageReader(Decode, data, size);
}
