// Crash handling: on a fatal signal the process writes a crash report into a private folder named
// after the product under the temporary folder, prints where it is on standard error, and then
// ends by the signal's default action. With a debugger attached it does nothing, so the debugger
// sees the fault.
//
// The handler runs in a signal context, so everything it needs (paths, texts, the time zone
// offset) is prepared when it is installed; it uses async-signal-safe calls only.
#pragma once

#include <cstddef>
#include <cstdint>

// Installs the handler process-wide for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on an
// alternate signal stack for the calling thread; every other thread makes its own with an
// AlternateSignalStack. Returns false when the dump folder's path does
// not fit (no report will be written then, though the message still is).
bool InstallCrashHandler(const char* productName);

// Signal number and faulting address of a crash.
struct CrashInfo {
    int iSignal = 0;
    const void* pAddress = nullptr;
    const void* pContext = nullptr; // the system's record of the fault, where it has one (EXCEPTION_POINTERS)
};

// The body of the handler: writes the report (unless the folder is unusable) and the message.
// Async-signal-safe.
void WriteCrashDump(const CrashInfo& crash);

// Pieces of the handler that do not touch the system, kept apart so they can be checked.
struct CivilTime {
    int iYear, iMonth, iDay, iHour, iMinute, iSecond;
};
CivilTime CivilFromSeconds(int64_t secondsSinceEpoch);
// "YYYYMMDD-HHMMSS.dmp" and a terminating zero: 20 bytes.
constexpr size_t kCrashDumpNameSize = 20;
void FormatCrashDumpName(const CivilTime& time, char (&name)[kCrashDumpNameSize]);
// Whether /proc/self/status text names a tracer (a non-zero TracerPid).
bool StatusShowsTracer(const char* status, size_t length);
