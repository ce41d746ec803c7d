// The pieces of the crash handler that the plug-ins' guards install themselves.
#pragma once

#include <windows.h>

// Prepares the paths and texts; clientPointers: the exception pointers are the caller's (the
// minidump's client-pointers flag).
void PrepareCrashHandler(const char* productName, bool clientPointers);
// Writes the dump and shows the message (nothing with a debugger attached); continues the search.
LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* pointers);
// The folder the dumps go to, or null when its path does not fit.
const char* CrashDumpFolder();
