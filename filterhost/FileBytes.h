// A whole file read into memory, for the readers that decode from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace filterhost {

// Throws HostError naming the path when the file cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

} // namespace filterhost
