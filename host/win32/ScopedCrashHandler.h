// The crash handling installed for one call into the plug-in, and removed on every way out of it:
// either the process's unhandled-exception filter (the host's put back afterwards), or a vectored
// handler that acts only on faults inside this plug-in's module and then ends the host.
#pragma once

#include <windows.h>

#include "host/FilterPlugin.h"

class ScopedCrashHandler {
public:
    ScopedCrashHandler(const char* product, CrashGuard guard);
    ~ScopedCrashHandler();
    ScopedCrashHandler(const ScopedCrashHandler&) = delete;
    ScopedCrashHandler& operator=(const ScopedCrashHandler&) = delete;

private:
    LPTOP_LEVEL_EXCEPTION_FILTER m_pPreviousFilter = nullptr;
    bool m_bFilterInstalled = false;
    void* m_pVectoredHandler = nullptr;
};
