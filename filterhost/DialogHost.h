// What filterhost needs to show the plug-ins' dialogs: a QApplication and an owner window, made
// only for --dialog. QApplication aborts the process without a display, so it is checked first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace filterhost {

// Whether the environment names a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
bool HasDisplay();

class DialogHost {
public:
    // applicationName names the process's windows (their class on X11). With a nativeParent (a
    // window of another program, an X11 window id; 0 for none) and Qt on X11, every top-level
    // window the plug-ins open without a shown window of their own to stay over is made transient
    // for it. Throws HostError when there is no display.
    explicit DialogHost(const std::string& applicationName = "filterhost", uint64_t nativeParent = 0);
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
