#include "filterhost/FileLock.h"

#include <windows.h>

#include <filesystem>

#include "common/SystemErrorText.h"
#include "filterhost/HostError.h"

namespace filterhost {

FileLock::FileLock(const std::string& lockPath)
{
    const HANDLE file = CreateFileW(std::filesystem::path(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw HostError(lockPath + ": " + SystemErrorText(LastSystemError()));
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        const int error = LastSystemError();
        CloseHandle(file);
        throw HostError(lockPath + ": cannot lock: " + SystemErrorText(error));
    }
    m_pHandle = file;
}

FileLock::~FileLock()
{
    CloseHandle(m_pHandle); // releases the lock
}

void MakeFolders(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error)
        throw HostError(folder + ": cannot create the folder: " + error.message());
}

} // namespace filterhost
