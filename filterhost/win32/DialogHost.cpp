#include "filterhost/DialogHost.h"

#include <windows.h>

#include "filterhost/HostError.h"

namespace filterhost {

// A Windows session always has its desktop (whether windows can be made on it is found out by
// making one).
bool HasDisplay() { return true; }

// The owner of the plug-ins' windows: a hidden top-level window of this thread, which is the thread
// that calls the plug-ins. The plug-ins' dialogs are their own Win32 dialogs; this window only
// gives them an owner (they show their no-display forms without one).
struct DialogHost::Parts {
    HWND window = nullptr;
    ~Parts()
    {
        if (window)
            DestroyWindow(window);
    }
};

// nativeParent is an X11 window id: it names nothing here.
DialogHost::DialogHost(const std::string& applicationName, uint64_t /*nativeParent*/)
    : m_pParts(std::make_unique<Parts>())
{
    // A system class: nothing to register, and the window only ever owns.
    m_pParts->window = CreateWindowExA(0, "Static", applicationName.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
    if (!m_pParts->window)
        throw HostError("--dialog needs a display: no window could be made on this desktop");
}

DialogHost::~DialogHost() = default;

void* DialogHost::Owner() const { return m_pParts->window; }

} // namespace filterhost
