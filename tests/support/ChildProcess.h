// What the worker tests do to a child process by its id, and to the environment the next child
// gets, on POSIX and on Windows.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace testsupport {

#ifdef _WIN32

inline bool KillProcess(int pid)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    const bool killed = process && TerminateProcess(process, 9);
    if (process)
        CloseHandle(process);
    return killed;
}

// Suspends every thread of the process: it neither reads nor writes any more.
inline bool StopProcess(int pid)
{
    using SuspendFunction = LONG(NTAPI*)(HANDLE);
    const auto suspend = reinterpret_cast<SuspendFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSuspendProcess")));
    const HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(pid));
    const bool stopped = process && suspend && suspend(process) == 0;
    if (process)
        CloseHandle(process);
    return stopped;
}

// Waits until the process has ended; its owner keeps its own handle.
inline bool WaitUntilEnded(int pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return true; // gone already
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// Gone: ended and no handle of ours left holding its id.
inline bool ProcessGone(int pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return true;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

inline void SetEnvironment(const char* name, const std::string& value) { SetEnvironmentVariableA(name, value.c_str()); }
inline void UnsetEnvironment(const char* name) { SetEnvironmentVariableA(name, nullptr); }

#else

inline bool KillProcess(int pid) { return kill(pid, SIGKILL) == 0; }
inline bool StopProcess(int pid) { return kill(pid, SIGSTOP) == 0; }

// Waits until the process has ended, without reaping it (its owner does that).
inline bool WaitUntilEnded(int pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof(info));
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

// Gone: ended and reaped (no zombie left).
inline bool ProcessGone(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

inline void SetEnvironment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
inline void UnsetEnvironment(const char* name) { unsetenv(name); }

#endif

} // namespace testsupport
