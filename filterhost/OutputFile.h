// OutputFile: a file written under a temporary name in its target's folder and renamed onto the
// target only by Commit, so a reader never sees a half-written file. Destroyed uncommitted, the
// temporary file is removed. Commit flushes the file to the disk before the rename and the folder
// after it, so a power loss leaves the old file or the new one, never an empty or partial one.
//
// On POSIX a target that exists keeps its permission bits (and its owner where the process may give
// it) and is refused when the user may not write it, as cp refuses it; a symbolic link is written
// through: the file it names is replaced and the link stays. On Windows the rename is MoveFileEx's
// replacing, write-through one, and a read-only target is refused.
#pragma once

#include <cstdio>
#include <string>

namespace filterhost {

class OutputFile {
public:
    // Throws HostError naming path when the target may not be written or the temporary file cannot
    // be made.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() const { return m_pFile; }
    const std::string& Path() const { return m_sPath; }
    // Closes the stream and renames; throws HostError naming the path on failure.
    void Commit();

private:
    std::string m_sPath;   // as the user named it, for messages
    std::string m_sTarget; // the file replaced: path with its symbolic links followed
    std::string m_sTemporary;
    std::FILE* m_pFile = nullptr;
    bool m_bCommitted = false;
};

// Throws HostError naming path when an OutputFile for it would be refused: its folder is missing or
// not writable, or the file exists and may not be written (or is no regular file). Nothing is made.
void CheckOutputWritable(const std::string& path);

// Writes text through an OutputFile.
void WriteFileAtomically(const std::string& path, const std::string& text);

} // namespace filterhost
