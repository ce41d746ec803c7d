// The filter dialog's window in Qt Widgets: built from a template's control list, each widget bound
// to its control id; widget signals and input events become the procedure's messages.
#pragma once

#include <QDialog>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <QCursor>

#include "ui/DialogTemplate.h"
#include "ui/DialogWindow.h"
#include "ui/ShowFilterDialog.h"

class QLabel;
class QPushButton;
class QTimer;
class PreviewArea;

class QtDialogWindow : public QDialog, public DialogWindow {
public:
    // Built from the client's title and controls.
    QtDialogWindow(ModalClient& client, QWidget* owner);
    ~QtDialogWindow() override;

    // DialogWindow
    std::string GetText(int32_t id) override;
    void SetCheck(int32_t id, bool checked) override;
    void AddItem(int32_t id, const std::string& text) override;
    void SetSelection(int32_t id, int32_t index) override;
    int32_t GetSelection(int32_t id) override;
    void Enable(int32_t id, bool enabled) override;
    void Show(int32_t id, bool visible) override;
    void SetFocus(int32_t id) override;
    void SetProgressRange(int32_t id, int32_t low, int32_t high) override;
    void SetProgressPosition(int32_t id, int32_t position) override;
    void RepaintPreview() override;
    void CaptureMouse() override;
    void ReleaseMouse() override;
    CursorHandle LoadHandCursor() override;
    CursorHandle SetCursor(CursorHandle cursor) override;
    void StartTimer(int32_t id, int32_t milliseconds) override;
    void EndDialog(int32_t result) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    bool SetClipboardText(const std::string& text) override;
    void PostCommand(int32_t id, int32_t code) override;
    void PostTimer(int32_t id) override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(int32_t command, const std::string& text) override;
    bool IsKeyDown(Key key) override;
    ScreenRect PreviewClientRect() override;
    ScreenRect PreviewScreenRect() override;

    // For the preview area.
    ::PaintList PaintList() { return m_Client.PaintPreview(); }
    void MouseMessage(MessageType type, QPointF previewPosition);

    // The widget bound to a control id, or null.
    QWidget* Control(int32_t id) const;
    // True while a message box opened from the procedure is up: ticks and posted commands wait.
    bool InMessageBox() const;
    // EndDialog has been called.
    bool Ended() const { return m_bEnded; }

    void reject() override;

protected:
    void WriteText(int32_t id, std::string_view text) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Build(const std::vector<ControlInfo>& controls);
    void Deliver(const DialogMessage& message);
    void TrackKey(QEvent* event);
    bool HandleKey(QKeyEvent* event);
    bool HandleWheel(QObject* watched, QWheelEvent* event);
    int32_t DevicePixels(double logical) const;

    ModalClient& m_Client;
    std::map<int32_t, QWidget*> m_Controls;
    std::map<int32_t, QTimer*> m_Timers;
    PreviewArea* m_pPreview = nullptr;
    QPushButton* m_pAbout = nullptr;
    QCursor m_HandCursor{Qt::PointingHandCursor};
    std::deque<QCursor> m_SavedCursors; // handles are addresses of these; a deque keeps them stable
    bool m_bLeftAltDown = false;
    bool m_bEnded = false;
};
