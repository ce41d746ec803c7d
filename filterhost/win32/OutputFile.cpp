#include "filterhost/OutputFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "common/SystemErrorText.h"
#include "filterhost/HostError.h"

namespace filterhost {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Refuse(const std::string& path, const std::string& why) { throw HostError(path + ": " + why); }

fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// Refuses what copy would refuse: a folder, a device, a read-only file, a missing folder.
void CheckTarget(const std::string& path)
{
    const fs::path target(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            Refuse(path, "is a folder");
        if (attributes & FILE_ATTRIBUTE_DEVICE)
            Refuse(path, "exists and is not a regular file");
        if (attributes & FILE_ATTRIBUTE_READONLY)
            Refuse(path, "the file is read-only");
    } else {
        const int error = LastSystemError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            Refuse(path, SystemErrorText(error));
    }
    const fs::path folder = FolderOf(target);
    const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES)
        Refuse(path, "its folder " + folder.string() + " cannot be used: " + SystemErrorText(LastSystemError()));
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        Refuse(path, folder.string() + " is not a folder");
}

} // namespace

OutputFile::OutputFile(std::string path) : m_sPath(std::move(path))
{
    m_sTarget = m_sPath;
    CheckTarget(m_sPath);
    // A name of its own in the target's folder, so the rename stays on one volume.
    const fs::path target(m_sTarget);
    std::random_device random;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(random()));
        const fs::path temporary = FolderOf(target) / ("." + target.filename().string() + suffix);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const int error = LastSystemError();
            if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100)
                throw HostError(m_sPath + ": cannot create a file in its folder: " + SystemErrorText(error));
            continue;
        }
        m_sTemporary = temporary.string();
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    m_pFile = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (!m_pFile) {
        if (descriptor >= 0)
            _close(descriptor);
        else
            CloseHandle(file);
        DeleteFileW(fs::path(m_sTemporary).c_str());
        throw HostError(m_sPath + ": cannot write the file");
    }
}

OutputFile::~OutputFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
    if (!m_bCommitted)
        DeleteFileW(fs::path(m_sTemporary).c_str());
}

void OutputFile::Commit()
{
    std::FILE* file = m_pFile;
    m_pFile = nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (std::fflush(file) != 0 || !FlushFileBuffers(handle)) {
        const int error = LastSystemError();
        std::fclose(file);
        throw HostError(m_sPath + ": " + SystemErrorText(error));
    }
    if (std::fclose(file) != 0)
        throw HostError(m_sPath + ": cannot write the file");
    // Write-through: the rename is on the disk when it returns, so a power loss leaves the old file
    // or the new one.
    if (!MoveFileExW(fs::path(m_sTemporary).c_str(), fs::path(m_sTarget).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw HostError(m_sPath + ": " + SystemErrorText(LastSystemError()));
    m_bCommitted = true;
}

void CheckOutputWritable(const std::string& path) { CheckTarget(path); }

void WriteFileAtomically(const std::string& path, const std::string& text)
{
    OutputFile file(path);
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size())
        throw HostError(path + ": cannot write the file");
    file.Commit();
}

} // namespace filterhost
