#include "filterhost/FileBytes.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "common/SystemErrorText.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageLimits.h"

namespace filterhost {

InputFile::InputFile(const std::string& path) : m_sPath(path)
{
    const std::wstring name = std::filesystem::path(path).wstring();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw HostError(path + ": not a regular file (a folder); images are read from files");
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw HostError(path + ": " + SystemErrorText(LastSystemError()));
    // A pipe or a device (CON, NUL, COM1…) is refused before a byte is taken.
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(file);
        throw HostError(path + ": not a regular file (" + (type == FILE_TYPE_PIPE ? "a pipe" : "a device") +
                        "); images are read from files");
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        const int error = LastSystemError();
        CloseHandle(file);
        throw HostError(path + ": " + SystemErrorText(error));
    }
    m_pHandle = file;
    m_iSize = uint64_t(size.QuadPart);
}

InputFile::~InputFile() { CloseHandle(m_pHandle); }

std::vector<uint8_t> InputFile::Range(uint64_t offset, uint64_t count)
{
    std::vector<uint8_t> bytes = BufferForRange(offset, count);
    size_t done = 0;
    while (done < bytes.size()) {
        const uint64_t at = offset + done;
        OVERLAPPED position = {};
        position.Offset = DWORD(at);
        position.OffsetHigh = DWORD(at >> 32);
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, size_t(1) << 30));
        DWORD got = 0;
        if (!ReadFile(m_pHandle, bytes.data() + done, chunk, &got, &position)) {
            const int error = LastSystemError();
            if (error == ERROR_HANDLE_EOF)
                break;
            throw HostError(m_sPath + ": " + SystemErrorText(error));
        }
        if (got == 0)
            break; // the file shrank since it was opened
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

} // namespace filterhost
