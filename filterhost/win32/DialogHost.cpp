#include "filterhost/DialogHost.h"

#include "filterhost/HostError.h"

namespace filterhost {

// A Windows session always has its desktop.
bool HasDisplay() { return true; }

struct DialogHost::Parts {};

// The plug-ins' dialogs are Win32 dialogs of their own; they are not shown from this build yet.
DialogHost::DialogHost(const std::string&, uint64_t)
{
    throw HostError("--dialog is not available in filterhost.exe yet; run without it");
}

DialogHost::~DialogHost() = default;

void* DialogHost::Owner() const { return nullptr; }

} // namespace filterhost
