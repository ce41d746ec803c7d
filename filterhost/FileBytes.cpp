/*
 * Reads a whole file in 64 KiB pieces, so its size need not be known beforehand, and turns a
 * failed open or read into a HostError with the system's reason.
 */
#include "filterhost/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "filterhost/HostError.h"

namespace filterhost {

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw HostError(path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    if (failed)
        throw HostError(path + ": " + std::strerror(error));
    return bytes;
}

} // namespace filterhost
