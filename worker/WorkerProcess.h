// One started Calmora-helper: the child process and the client's ends of its two pipes. The child
// gets the command stream as standard input and the response stream as standard output; every
// other descriptor of ours is close-on-exec, so nothing leaks into it or into other children.
//
// Owner's thread only.
#pragma once

#include <memory>
#include <string>

class WorkerProcess {
public:
    // Starts path with the argument "--server". Standard error is shared with ours when
    // shareDiagnostics, else /dev/null. On failure answers nullptr with the text to record.
    static std::unique_ptr<WorkerProcess> Start(const std::string& path, bool shareDiagnostics, std::string& error);

    // Kills and reaps a child still running, closes the pipe ends.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    int CommandFd() const { return m_iCommandFd; }   // write end, non-blocking
    int ResponseFd() const { return m_iResponseFd; } // read end
    int ProcessId() const { return m_iPid; }

    // Without waiting: whether the child has ended (it is reaped then).
    bool HasEnded();
    // Waits up to timeoutMs (−1 = no limit) for the child to end; true when it has (and is reaped).
    bool WaitForExit(int timeoutMs);
    // SIGKILL through the process descriptor, so a reaped id is never signalled. errno on failure.
    bool Terminate();
    // The raw wait status once reaped, −1 before.
    int ExitStatus() const { return m_iStatus; }

private:
    WorkerProcess() = default;
    bool Reap(bool wait);

    int m_iPid = -1;
    int m_iPidFd = -1;
    bool m_bReaped = false;
    int m_iStatus = -1;
    int m_iCommandFd = -1;
    int m_iResponseFd = -1;
};
