// The plug-ins' windows over another program's window on a real X server (Xvfb): the window
// manager learns from WM_TRANSIENT_FOR which window a dialog belongs to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include "filterhost/DialogHost.h"

// Last: Xlib's macros (Bool, Status, None…) break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A top-level window of "another program": its own connection, made before the host's.
class ForeignWindow {
public:
    ForeignWindow()
    {
        m_pDisplay = XOpenDisplay(nullptr);
        if (!m_pDisplay)
            return;
        m_Window = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 10, 10, 400, 300, 0, 0, 0);
        XMapWindow(m_pDisplay, m_Window);
        XSync(m_pDisplay, False);
    }
    ~ForeignWindow()
    {
        if (m_pDisplay) {
            XDestroyWindow(m_pDisplay, m_Window);
            XCloseDisplay(m_pDisplay);
        }
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    bool Open() const { return m_pDisplay != nullptr; }
    Window Id() const { return m_Window; }

    // WM_TRANSIENT_FOR of a window, or 0 when it has none.
    Window TransientFor(const QWidget& widget) const
    {
        Window parent = 0;
        XSync(m_pDisplay, False);
        if (!XGetTransientForHint(m_pDisplay, Window(widget.winId()), &parent))
            return 0;
        return parent;
    }

private:
    Display* m_pDisplay = nullptr;
    Window m_Window = 0;
};

void ShowAndSettle(QWidget& window)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

} // namespace

TEST(DialogHostX11, TopLevelWindowsAreTransientForTheHostsWindowAndBoxesForTheirDialog)
{
    const ForeignWindow image;
    ASSERT_TRUE(image.Open()) << "no X display";
    filterhost::DialogHost host("dialog-host-test", image.Id());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    auto* owner = static_cast<QWidget*>(host.Owner());

    QDialog dialog(owner); // as the plug-ins make theirs: owned by the never-shown owner
    ShowAndSettle(dialog);
    EXPECT_EQ(image.TransientFor(dialog), image.Id()) << "the owned dialog";

    QMessageBox orphan(QMessageBox::Information, "box", "without a parent");
    ShowAndSettle(orphan);
    EXPECT_EQ(image.TransientFor(orphan), image.Id()) << "a box without a parent";

    QMessageBox over(QMessageBox::Information, "box", "over the dialog", QMessageBox::Ok, &dialog);
    ShowAndSettle(over);
    EXPECT_EQ(image.TransientFor(over), Window(dialog.winId())) << "a box over the shown dialog stays over it";
}
