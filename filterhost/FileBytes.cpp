#include "filterhost/FileBytes.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "filterhost/HostError.h"
#include "filterhost/ImageLimits.h"

namespace filterhost {

std::vector<uint8_t> InputFile::BufferForRange(uint64_t offset, uint64_t count) const
{
    count = offset >= m_iSize ? 0 : std::min(count, m_iSize - offset);
    if (count > MachineMemoryBytes() || count > uint64_t(SIZE_MAX / 2))
        throw HostError(m_sPath + ": " + std::to_string(count) + " bytes do not fit into this machine's memory");
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        throw HostError(m_sPath + ": its " + std::to_string(count) + " bytes do not fit into memory");
    }
    return bytes;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) { return InputFile(path).All(); }

} // namespace filterhost
