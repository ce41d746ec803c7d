// Fuzzes the decoders a host runs on a plug-in file's resource sections (the property list with our
// parameter descriptions, and the scripting terminology): any bytes either decode or are refused
// with an Exception; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/Exception.h"
#include "host/PluginResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    try {
        DecodePipl(bytes);
    } catch (const Exception&) {
    }
    try {
        DecodeTerminology(bytes);
    } catch (const Exception&) {
    }
    return 0;
}
