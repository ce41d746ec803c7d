#include "filterhost/DialogHost.h"

#include <cstdlib>

#include <QApplication>
#include <QWidget>

#include "filterhost/HostError.h"

namespace filterhost {

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

struct DialogHost::Parts {
    // QApplication keeps references to both for its whole life.
    int argc = 1;
    char name[11] = "filterhost";
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
    QWidget owner; // never shown: the dialogs are top-level windows it owns
};

DialogHost::DialogHost()
{
    if (!HasDisplay())
        throw HostError("--dialog needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM=offscreen)");
    m_pParts = std::make_unique<Parts>();
}

DialogHost::~DialogHost() = default;

void* DialogHost::Owner() const { return &m_pParts->owner; }

} // namespace filterhost
