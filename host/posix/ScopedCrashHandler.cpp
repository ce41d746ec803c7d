#include "host/posix/ScopedCrashHandler.h"

#include "common/CrashHandler.h"

ScopedCrashHandler::ScopedCrashHandler(const char* product, CrashGuard /*guard*/)
{
    for (int i = 0; i < 5; ++i)
        m_bSaved[i] = sigaction(kSignals[i], nullptr, &m_Previous[i]) == 0;
    m_bStackSaved = sigaltstack(nullptr, &m_PreviousStack) == 0;
    InstallCrashHandler(product);
}

ScopedCrashHandler::~ScopedCrashHandler()
{
    for (int i = 0; i < 5; ++i)
        if (m_bSaved[i])
            sigaction(kSignals[i], &m_Previous[i], nullptr);
    if (m_bStackSaved) {
        // A stack that was disabled stays disabled; sigaltstack refuses SS_ONSTACK as a request.
        stack_t restore = m_PreviousStack;
        if (restore.ss_flags & SS_DISABLE) {
            restore.ss_sp = nullptr;
            restore.ss_size = 0;
            restore.ss_flags = SS_DISABLE;
        } else {
            restore.ss_flags = 0;
        }
        sigaltstack(&restore, nullptr);
    }
}
