// The bytes of an input file, for the readers that decode from memory. Only a regular file is read
// (a FIFO, a device such as /dev/zero or a folder is refused before a byte is taken), and only as
// many bytes as it held when opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace filterhost {

class InputFile {
public:
    // Throws HostError naming the path when it cannot be opened or is not a regular file.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t Size() const { return m_iSize; }
    // Up to count bytes from offset (fewer where the file ends). Throws HostError naming the path
    // when they cannot be read or held.
    std::vector<uint8_t> Range(uint64_t offset, uint64_t count);
    // The whole file.
    std::vector<uint8_t> All() { return Range(0, m_iSize); }

private:
    // A buffer for up to count bytes from offset, as many as the file holds there. Throws HostError
    // when they cannot be held.
    std::vector<uint8_t> BufferForRange(uint64_t offset, uint64_t count) const;

    std::string m_sPath;
    int m_iDescriptor = -1;    // POSIX
    void* m_pHandle = nullptr; // Windows
    uint64_t m_iSize = 0;
};

// InputFile(path).All().
std::vector<uint8_t> ReadFileBytes(const std::string& path);

} // namespace filterhost
