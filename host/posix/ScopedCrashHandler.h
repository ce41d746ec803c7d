// The crash handler installed for one call into the plug-in: the host's actions for the five fault
// signals and its alternate signal stack are saved first and put back when the call returns, so
// nothing of the plug-in is left behind once the host unloads it.
#pragma once

#include <signal.h>

#include "host/FilterPlugin.h"

class ScopedCrashHandler {
public:
    // The guard's kind is the same here: POSIX signals have no per-module handlers.
    ScopedCrashHandler(const char* product, CrashGuard guard);
    ~ScopedCrashHandler();
    ScopedCrashHandler(const ScopedCrashHandler&) = delete;
    ScopedCrashHandler& operator=(const ScopedCrashHandler&) = delete;

private:
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    struct sigaction m_Previous[5]{};
    bool m_bSaved[5] = {};
    stack_t m_PreviousStack{};
    bool m_bStackSaved = false;
};
