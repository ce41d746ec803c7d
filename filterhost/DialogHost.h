// What filterhost needs to show the plug-ins' dialogs: a QApplication and an owner window, made
// only for --dialog. QApplication aborts the process without a display, so it is checked first.
#pragma once

#include <memory>

namespace filterhost {

// Whether the environment names a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
bool HasDisplay();

class DialogHost {
public:
    // Throws HostError when there is no display.
    DialogHost();
    ~DialogHost();
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    // The owner of the plug-ins' windows: a QWidget*, handed over in the platform data.
    void* Owner() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_pParts;
};

} // namespace filterhost
