// The module's activation context, active on the calling thread while this object lives, so that
// the dialogs it creates get the controls its manifest (resource 2) asks for. Where the system has
// no activation contexts, or the module no manifest, the dialogs are made without one.
#pragma once

#include <windows.h>

class ScopedActivationContext {
public:
    explicit ScopedActivationContext(HMODULE module);
    ~ScopedActivationContext();
    ScopedActivationContext(const ScopedActivationContext&) = delete;
    ScopedActivationContext& operator=(const ScopedActivationContext&) = delete;
    bool Active() const { return m_iCookie != 0; }

private:
    HANDLE m_hContext = INVALID_HANDLE_VALUE;
    ULONG_PTR m_iCookie = 0;
};

// The module this code is linked into (the plug-in, or a program).
HMODULE ThisModule();
