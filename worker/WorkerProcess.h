// One started Calmora-helper: the child process and the client's ends of its two pipes. The child
// gets the command stream as standard input and the response stream as standard output; every
// other end of ours is kept from it, so nothing leaks into it or into other children.
//
// Owner's thread only.
#pragma once

#include <memory>
#include <string>

#include "common/PipeHandle.h"

// The worker program's file name, in the plug-in's folder.
const char* WorkerProgramName();

class WorkerProcess {
public:
    // Starts path with the argument "--server". Standard error is shared with ours when
    // shareDiagnostics, else discarded. On failure answers nullptr with the text to record.
    static std::unique_ptr<WorkerProcess> Start(const std::string& path, bool shareDiagnostics, std::string& error);

    // Kills and reaps a child still running, closes the pipe ends.
    virtual ~WorkerProcess() = default;

    virtual PipeHandle CommandPipe() const = 0;  // write end, non-blocking
    virtual PipeHandle ResponsePipe() const = 0; // read end
    virtual int ProcessId() const = 0;

    // Without waiting: whether the child has ended (it is reaped then).
    virtual bool HasEnded() = 0;
    // Waits up to timeoutMs (−1 = no limit) for the child to end; true when it has (and is reaped).
    virtual bool WaitForExit(int timeoutMs) = 0;
    // Ends the child at once, never touching another process that took its id. LastSystemError() on failure.
    virtual bool Terminate() = 0;
};
