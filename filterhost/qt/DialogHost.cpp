#include "filterhost/DialogHost.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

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

namespace {

// Makes each top-level window that has no shown window to stay over transient for the other
// program's window, just before it is mapped: the dialogs are owned by a widget that is never
// shown (Qt makes them transient for its hidden window), and message boxes may have no parent at
// all. Runs on the GUI thread.
class TransientForForeign : public QObject {
public:
    explicit TransientForForeign(QWindow* foreign) : m_pForeign(foreign) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            QWindow* window = widget->isWindow() ? widget->windowHandle() : nullptr;
            const QWindow* parent = window ? window->transientParent() : nullptr;
            if (window && window != m_pForeign && (!parent || (parent != m_pForeign && !parent->isVisible())))
                window->setTransientParent(m_pForeign);
        }
        return false;
    }

private:
    QWindow* m_pForeign;
};

} // namespace

struct DialogHost::Parts {
    explicit Parts(const std::string& applicationName) { std::strncpy(name, applicationName.c_str(), sizeof name - 1); }
    // QApplication keeps references to both for its whole life.
    int argc = 1;
    char name[64] = {};
    char* argv[2] = {name, nullptr};
    QApplication application{argc, argv};
    QWidget owner; // never shown: the dialogs are top-level windows it owns
    std::unique_ptr<QWindow> foreign;
    std::unique_ptr<TransientForForeign> transience;
};

DialogHost::DialogHost(const std::string& applicationName, uint64_t nativeParent)
{
    if (!HasDisplay())
        throw HostError("--dialog needs a display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM=offscreen)");
    m_pParts = std::make_unique<Parts>(applicationName);
    // An X11 window id names nothing on another platform (Wayland, offscreen).
    if (nativeParent != 0 && QGuiApplication::platformName() == "xcb") {
        // Only a wrapper: destroying it leaves the other program's window alone.
        m_pParts->foreign.reset(QWindow::fromWinId(WId(nativeParent)));
        if (m_pParts->foreign) {
            m_pParts->transience = std::make_unique<TransientForForeign>(m_pParts->foreign.get());
            m_pParts->application.installEventFilter(m_pParts->transience.get());
        }
    }
}

DialogHost::~DialogHost() = default;

void* DialogHost::Owner() const { return &m_pParts->owner; }

} // namespace filterhost
