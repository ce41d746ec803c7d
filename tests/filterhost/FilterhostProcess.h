// Runs the real filterhost program with the real plug-ins, in a process group of its own, with its
// own configuration folder, and collects its exit status and output.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace fixtures {

struct Completed {
    int exitCode = -1; // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
};

class FilterhostProcess {
public:
    // configHome becomes XDG_CONFIG_HOME (the registry's folder).
    FilterhostProcess(const std::vector<std::string>& arguments, const std::string& configHome);
    ~FilterhostProcess();
    FilterhostProcess(const FilterhostProcess&) = delete;
    FilterhostProcess& operator=(const FilterhostProcess&) = delete;

    pid_t Pid() const { return m_iPid; }
    Completed Wait();

private:
    pid_t m_iPid = -1;
    std::string m_sOut, m_sErr;
};

// Starts filterhost with the plug-ins of this build and waits for it.
Completed RunFilterhost(const std::vector<std::string>& arguments, const std::string& configHome);

// The children of a process (from /proc), e.g. its worker.
std::vector<pid_t> ChildrenOf(pid_t pid);

} // namespace fixtures
