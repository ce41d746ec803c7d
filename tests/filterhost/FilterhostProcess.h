// Runs the real filterhost program with the real plug-ins, in a process group of its own, with its
// own configuration folder (XDG_CONFIG_HOME; APPDATA on Windows), and collects its exit status and
// output.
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

// How a run is started besides its arguments.
struct Launch {
    std::vector<std::string> unset;          // environment variables removed
    std::vector<std::string> set;            // NAME=value added
    unsigned long long addressSpace = 0;     // bytes of address space allowed (prlimit --as), or 0 (POSIX)
    bool asNobody = false;                   // run as user and group 65534 (setpriv), for a root test run (POSIX)
    std::string standardInput = "/dev/null"; // the file standard input reads
};

class FilterhostProcess {
public:
    // configHome becomes XDG_CONFIG_HOME (the registry's folder) unless launch unsets it.
    FilterhostProcess(const std::vector<std::string>& arguments, const std::string& configHome,
                      const Launch& launch = {});
    ~FilterhostProcess();
    FilterhostProcess(const FilterhostProcess&) = delete;
    FilterhostProcess& operator=(const FilterhostProcess&) = delete;

    pid_t Pid() const { return m_iPid; }
    Completed Wait();
    // Wait, but ends the process group after seconds; timedOut tells.
    Completed WaitAtMost(int seconds, bool* timedOut);

private:
    Completed Collect(int status);

    pid_t m_iPid = -1;
    void* m_pProcess = nullptr; // Windows: the process's handle
    std::string m_sOut, m_sErr;
};

// Starts filterhost with the plug-ins of this build and waits for it.
Completed RunFilterhost(const std::vector<std::string>& arguments, const std::string& configHome,
                        const Launch& launch = {});

// The children of a process (from /proc), e.g. its worker.
std::vector<pid_t> ChildrenOf(pid_t pid);

} // namespace fixtures
