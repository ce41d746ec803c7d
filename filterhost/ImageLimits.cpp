#include "filterhost/ImageLimits.h"

#include "filterhost/HostError.h"

namespace filterhost {

void CheckImageFitsMemory(uint64_t width, uint64_t height, int channels, int bytesPerSample, const std::string& name)
{
    // Both factors are below 2^32, so the product cannot overflow before the channels.
    const uint64_t pixels = width * height;
    const long double image = static_cast<long double>(pixels) * channels * bytesPerSample;
    const long double needed = 2 * image + static_cast<long double>(pixels); // file, host copy, selection
    if (needed > static_cast<long double>(MachineMemoryBytes()))
        throw HostError(name + ": " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels need more memory than this machine has");
}

} // namespace filterhost
