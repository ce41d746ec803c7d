// OutputFile: a file written under a temporary name in its target's folder and renamed onto the
// target only by Commit, so a reader never sees a half-written file. Destroyed uncommitted, the
// temporary file is removed.
#pragma once

#include <cstdio>
#include <string>

namespace filterhost {

class OutputFile {
public:
    // Throws HostError naming path when the temporary file cannot be made.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() const { return m_pFile; }
    const std::string& Path() const { return m_sPath; }
    // Closes the stream and renames; throws HostError naming the path on failure.
    void Commit();

private:
    std::string m_sPath;
    std::string m_sTemporary;
    std::FILE* m_pFile = nullptr;
    bool m_bCommitted = false;
};

// Writes text through an OutputFile.
void WriteFileAtomically(const std::string& path, const std::string& text);

} // namespace filterhost
