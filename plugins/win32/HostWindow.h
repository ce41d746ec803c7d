// The host's window of a call: the owner of the plug-in's dialogs and boxes. A host that gives none
// (a command-line host, or one without a display) gets the no-display forms: the console progress
// and boxes, and no filter dialog.
#pragma once

#include <windows.h>

#include "host/HostInterface.h"

// platformData's window, or null when there is none or it is not a window of this session.
inline HWND HostWindow(const PlatformData* platform)
{
    if (platform == nullptr)
        return nullptr;
    const auto window = reinterpret_cast<HWND>(platform->hwnd);
    return window != nullptr && IsWindow(window) ? window : nullptr;
}

// The window of the current call's filter record (gFilterRecord), if any.
HWND CurrentHostWindow();
