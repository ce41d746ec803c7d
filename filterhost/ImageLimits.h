// Checks on an image's declared size made before anything is allocated for it: the buffers one run
// holds (the file's pixels, the host's copy, a selection) must fit into the machine's memory.
#pragma once

#include <cstdint>
#include <string>

namespace filterhost {

// The machine's memory in bytes (platform code).
uint64_t MachineMemoryBytes();

// Throws HostError naming `name` and W x H when the declared image cannot be held.
void CheckImageFitsMemory(uint64_t width, uint64_t height, int channels, int bytesPerSample, const std::string& name);

} // namespace filterhost
