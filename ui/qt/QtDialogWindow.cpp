#include "ui/qt/QtDialogWindow.h"

#include <cmath>

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ui/ControlIds.h"
#include "ui/qt/PreviewArea.h"
#include "ui/qt/QtMessageBoxes.h"

namespace {

// A string_view need not end in a zero, so the length is passed along.
QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Scan code of the left Alt key on xcb and Wayland; right Alt (often AltGr) is 108.
constexpr quint32 kLeftAltScanCode = 64;

// On other platforms the native scan code has another meaning, so the left Alt constant must not
// be compared there.
bool HasNativeKeyCodes()
{
    const QString platform = QGuiApplication::platformName();
    return platform == "xcb" || platform.startsWith("wayland");
}

// The window has a fixed size that follows its layout; without this it would shrink and grow as
// the widget is hidden and shown.
void KeepSpaceWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

QtDialogWindow::QtDialogWindow(ModalClient& client, QWidget* owner) : QDialog(owner), m_Client(client)
{
    setWindowTitle(ToQt(client.Title()));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    Build(client.Controls());
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

QtDialogWindow::~QtDialogWindow() = default;

void QtDialogWindow::Build(const std::vector<ControlInfo>& controls)
{
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setVerticalSpacing(6);
    auto* under = new QHBoxLayout; // beneath the preview: display mode and the compare buttons
    auto* buttons = new QHBoxLayout;
    QProgressBar* progress = nullptr;
    const int editWidth = fontMetrics().horizontalAdvance("0000000000") + 12;
    bool optionsStarted = false; // a gap between the parameter edits and the options

    m_pAbout = new QPushButton(this);
    m_pAbout->setAutoDefault(false);
    m_pAbout->hide();

    for (const ControlInfo& c : controls) {
        QWidget* widget = nullptr;
        const QString label = ToQt(c.label);
        const bool option = c.kind == ControlKind::CheckBox ||
                            ((c.kind == ControlKind::DropDownList || c.kind == ControlKind::EditableCombo) &&
                             c.id != control::kDisplayMode);
        if (option && !optionsStarted) {
            optionsStarted = true;
            form->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
        }
        switch (c.kind) {
        case ControlKind::Preview:
            widget = m_pPreview = new PreviewArea(*this);
            break;
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(this);
            edit->setFixedWidth(editWidth);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, id = c.id] { Deliver(DialogMessage::Command(id, kCodeChange)); });
            widget = edit;
            auto* text = new QLabel(label, this);
            text->setBuddy(edit);
            form->addRow(text, edit);
            break;
        }
        case ControlKind::DropDownList:
        case ControlKind::EditableCombo: {
            auto* combo = new QComboBox(this);
            // Items come after the window is built: size to them as they arrive, never narrower
            // than an edit, so no item is clipped.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            combo->setMinimumWidth(editWidth);
            connect(combo, &QComboBox::activated, this,
                    [this, id = c.id] { Deliver(DialogMessage::Command(id, kCodeSelChange)); });
            if (c.kind == ControlKind::EditableCombo) {
                combo->setEditable(true);
                combo->setInsertPolicy(QComboBox::NoInsert);
                // Only typing is the user's: editTextChanged also fires on sets and selections.
                connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                        [this, id = c.id] { Deliver(DialogMessage::Command(id, kCodeEditChange)); });
            }
            widget = combo;
            auto* text = new QLabel(label, this);
            text->setBuddy(combo);
            if (c.id == control::kDisplayMode) {
                under->addWidget(text);
                under->addWidget(combo);
            } else {
                form->addRow(text, combo);
            }
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(label, this);
            // The procedure sets the check from the value it flipped.
            connect(box, &QCheckBox::clicked, this,
                    [this, id = c.id] { Deliver(DialogMessage::Command(id, kCodeClicked)); });
            widget = box;
            form->addRow(QString(), box);
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* button = new QPushButton(label, this);
            button->setAutoDefault(false); // Enter is the dialog's, not the focused button's
            connect(button, &QPushButton::clicked, this,
                    [this, id = c.id] { Deliver(DialogMessage::Command(id, kCodeClicked)); });
            widget = button;
            if (c.id == control::kOk || c.id == control::kCancel) {
                button->setDefault(c.kind == ControlKind::DefaultButton);
                button->setMinimumWidth(fontMetrics().horizontalAdvance("&Reset") + 40);
                buttons->addWidget(button);
            } else {
                under->addWidget(button);
            }
            break;
        }
        case ControlKind::Label: {
            auto* text = new QLabel(label, this);
            // As wide as its widest text, so the buttons beside it stay put while zooming.
            text->setMinimumWidth(fontMetrics().horizontalAdvance("Zoom 100 %") + 8);
            widget = text;
            under->addSpacing(8);
            under->addWidget(text);
            under->addStretch(1);
            break;
        }
        case ControlKind::ProgressBar:
            widget = progress = new QProgressBar(this);
            progress->setTextVisible(false);
            progress->setFixedHeight(10);
            KeepSpaceWhenHidden(progress);
            break;
        }
        if (!c.tooltip.empty())
            widget->setToolTip(ToQt(c.tooltip));
        widget->setVisible(c.visible);
        widget->setEnabled(c.enabled);
        m_Controls[c.id] = widget;
    }

    auto* left = new QVBoxLayout;
    left->addWidget(m_pPreview);
    left->addLayout(under);
    if (progress)
        left->addWidget(progress);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addSpacing(12);
    top->addLayout(right);

    buttons->insertWidget(0, m_pAbout);
    buttons->insertStretch(1, 1);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addSpacing(6);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
}

// The common gate to the client. It does not test for an open message box; timers and posted calls
// do that themselves, since a modal box blocks input but not them.
void QtDialogWindow::Deliver(const DialogMessage& message)
{
    if (m_bEnded)
        return;
    m_Client.Handle(message);
}

// Null for an unknown id. The callers either test for it or use qobject_cast, which turns null
// into null, so such a call has no effect.
QWidget* QtDialogWindow::Control(int32_t id) const
{
    auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

std::string QtDialogWindow::GetText(int32_t id)
{
    QWidget* w = Control(id);
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        text = combo->currentText();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    return text.toStdString();
}

void QtDialogWindow::WriteText(int32_t id, std::string_view text)
{
    QWidget* w = Control(id);
    if (!w)
        return;
    const QSignalBlocker block(w);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(ToQt(text));
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(ToQt(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(ToQt(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(ToQt(text));
}

void QtDialogWindow::SetCheck(int32_t id, bool checked)
{
    if (auto* box = qobject_cast<QCheckBox*>(Control(id))) {
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }
}

void QtDialogWindow::AddItem(int32_t id, const std::string& text)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(id))) {
        // Qt selects the first item added to an empty list by itself; the blocker keeps that
        // change from being signalled.
        const QSignalBlocker block(combo);
        combo->addItem(ToQt(text));
    }
}

void QtDialogWindow::SetSelection(int32_t id, int32_t index)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(id))) {
        const QSignalBlocker block(combo);
        // An index of -1 clears the selection.
        combo->setCurrentIndex(index);
    }
}

int32_t QtDialogWindow::GetSelection(int32_t id)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
        return combo->currentIndex();
    // The same value that Qt gives for a list with nothing selected.
    return -1;
}

void QtDialogWindow::Enable(int32_t id, bool enabled)
{
    if (QWidget* w = Control(id))
        w->setEnabled(enabled);
}

void QtDialogWindow::Show(int32_t id, bool visible)
{
    if (QWidget* w = Control(id))
        w->setVisible(visible);
}

void QtDialogWindow::SetFocus(int32_t id)
{
    if (QWidget* w = Control(id))
        w->setFocus(Qt::OtherFocusReason);
}

void QtDialogWindow::SetProgressRange(int32_t id, int32_t low, int32_t high)
{
    if (auto* bar = qobject_cast<QProgressBar*>(Control(id)))
        bar->setRange(low, high);
}

void QtDialogWindow::SetProgressPosition(int32_t id, int32_t position)
{
    if (auto* bar = qobject_cast<QProgressBar*>(Control(id)))
        bar->setValue(position);
}

// Schedules a paint instead of painting now. Several calls may merge into one, and the paint list
// is fetched when that paint happens.
void QtDialogWindow::RepaintPreview() { m_pPreview->update(); }

// Moves and the release then reach the preview even outside its area, until ReleaseMouse is
// called.
void QtDialogWindow::CaptureMouse() { m_pPreview->grabMouse(); }

void QtDialogWindow::ReleaseMouse() { m_pPreview->releaseMouse(); }

// The handle is the address of a member, so it is valid as long as the window.
CursorHandle QtDialogWindow::LoadHandCursor() { return &m_HandCursor; }

// Returns a handle to the cursor in use before the call, for restoring it later; null goes back to
// the inherited cursor. The oldest of eight saved cursors is dropped before the argument is read,
// so a saved handle passed in must be among the latest seven.
CursorHandle QtDialogWindow::SetCursor(CursorHandle cursor)
{
    // Only the latest saved cursor is ever restored; a few older ones are kept so handles stay valid.
    if (m_SavedCursors.size() >= 8)
        m_SavedCursors.pop_front();
    m_SavedCursors.push_back(m_pPreview->cursor());
    if (cursor)
        m_pPreview->setCursor(*static_cast<const QCursor*>(cursor));
    else
        m_pPreview->unsetCursor();
    return &m_SavedCursors.back();
}

void QtDialogWindow::StartTimer(int32_t id, int32_t milliseconds)
{
    // One timer per id: a repeated start sets the new interval and restarts the wait without
    // connecting a second time.
    QTimer*& timer = m_Timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            // A message box runs its own event loop in which timers go on firing. Such ticks are
            // dropped, not delivered later.
            if (!InMessageBox())
                Deliver(DialogMessage::Timer(id));
        });
    }
    timer->start(milliseconds);
}

void QtDialogWindow::EndDialog(int32_t result)
{
    // Set before done, because hiding the dialog can move the focus and would otherwise send the
    // client a KillFocus message.
    m_bEnded = true;
    for (auto& [id, timer] : m_Timers)
        timer->stop();
    // Ends exec if it is running. If this happens during Create, RunModal sees Ended and never
    // starts it.
    done(result);
}

bool QtDialogWindow::InMessageBox() const { return MessageBoxShowing::Any(); }

void QtDialogWindow::ShowMessageBox(const std::string& text, const std::string& caption)
{
    // Must exist before exec and last until the box has closed, as InMessageBox reads it to hold
    // back timers and posted commands.
    MessageBoxShowing showing;
    QMessageBox box(QMessageBox::Information, ToQt(caption), ToQt(text), QMessageBox::Ok, this);
    box.exec();
}

bool QtDialogWindow::SetClipboardText(const std::string& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(ToQt(text));
    return true;
}

void QtDialogWindow::PostCommand(int32_t id, int32_t code)
{
    // Queued, so the caller's own message finishes before this one starts. Qt discards the call if
    // the window is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, id, code] {
            if (!InMessageBox())
                Deliver(DialogMessage::Command(id, code));
        },
        Qt::QueuedConnection);
}

void QtDialogWindow::PostTimer(int32_t id)
{
    // Any thread: the call is queued to the dialog's thread. The finished signal's target is
    // cleared before this window goes, so nothing posts to a deleted window.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (!InMessageBox())
                Deliver(DialogMessage::Timer(id));
        },
        Qt::QueuedConnection);
}

void QtDialogWindow::AppendSystemMenuSeparator()
{
    // There is no system menu: the About entry is a button at the bottom left.
}

void QtDialogWindow::AppendSystemMenuItem(int32_t command, const std::string& text)
{
    m_pAbout->setText(ToQt(text));
    // Without this a second call would leave the old command connected, and one click would send
    // both.
    m_pAbout->disconnect(this);
    connect(m_pAbout, &QPushButton::clicked, this, [this, command] { Deliver(DialogMessage::SystemCommand(command)); });
    m_pAbout->show();
}

bool QtDialogWindow::IsKeyDown(Key key)
{
    // Asks for the present state of the keyboard instead of the state at the last event Qt
    // handled.
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    if (key == Key::Shift)
        return modifiers.testFlag(Qt::ShiftModifier);
    // Qt's modifiers do not tell left Alt from right, so the state kept by TrackKey is used.
    if (HasNativeKeyCodes())
        return m_bLeftAltDown;
    return modifiers.testFlag(Qt::AltModifier); // no native codes: either Alt counts
}

// Rounds down and not towards zero: at a ratio of 1.5, 10.4 gives 15 and -0.5 gives -1. A captured
// mouse left of the window thus stays negative instead of landing on pixel 0.
int32_t QtDialogWindow::DevicePixels(double logical) const
{
    return static_cast<int32_t>(std::floor(logical * devicePixelRatioF()));
}

// In the coordinates that MouseMessage sends. The size is the constant and not the widget's size
// scaled back, which can be off by rounding: 400 at a ratio of 1.5 is 267 logical pixels, or
// 400.5.
ScreenRect QtDialogWindow::PreviewClientRect()
{
    const QPoint origin = m_pPreview->mapTo(this, QPoint(0, 0));
    const int32_t left = DevicePixels(origin.x()), top = DevicePixels(origin.y());
    return {left, top, left + kPreviewClientSize, top + kPreviewClientSize};
}

// In the coordinates of wheel messages, which carry a global position.
ScreenRect QtDialogWindow::PreviewScreenRect()
{
    const QPoint origin = m_pPreview->mapToGlobal(QPoint(0, 0));
    const int32_t left = DevicePixels(origin.x()), top = DevicePixels(origin.y());
    return {left, top, left + kPreviewClientSize, top + kPreviewClientSize};
}

void QtDialogWindow::MouseMessage(MessageType type, QPointF previewPosition)
{
    // From the preview's coordinates to the dialog's, still logical, then to device pixels.
    const QPointF client = m_pPreview->mapTo(this, previewPosition);
    Deliver(DialogMessage::Mouse(type, DevicePixels(client.x()), DevicePixels(client.y())));
}

// Does not call QDialog::reject, so the dialog stays open unless the procedure answers with
// EndDialog.
void QtDialogWindow::reject()
{
    Deliver(DialogMessage::Command(control::kCancel, kCodeClicked)); // in Alt mode that is Reset
}

void QtDialogWindow::closeEvent(QCloseEvent* event)
{
    // Qt must not close the window itself; a close request is treated like the Cancel button.
    event->ignore();
    if (!m_bEnded)
        reject();
}

void QtDialogWindow::changeEvent(QEvent* event)
{
    // With Alt+Tab, for example, the key goes down here and comes up elsewhere, which would leave
    // the flag set.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        m_bLeftAltDown = false; // its release may go to another window
    QDialog::changeEvent(event);
}

// Takes key events only, because of the cast. A key that a child does not use travels on to its
// parent and may be seen here again, which sets the same value.
void QtDialogWindow::TrackKey(QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->nativeScanCode() == kLeftAltScanCode)
        m_bLeftAltDown = event->type() == QEvent::KeyPress;
}

// True keeps the key from the focused widget: Enter means OK even with the focus on another
// button, and Alt+Enter saves. Other keys go on to the widget.
bool QtDialogWindow::HandleKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers().testFlag(Qt::AltModifier))
            Deliver(DialogMessage::Command(control::kSaveByKeyboard, kCodeClicked));
        else
            Deliver(DialogMessage::Command(control::kOk, kCodeClicked));
        return true;
    case Qt::Key_Escape:
        Deliver(DialogMessage::Command(control::kCancel, kCodeClicked));
        return true;
    default:
        return false;
    }
}

bool QtDialogWindow::HandleWheel(QObject* watched, QWheelEvent* event)
{
    // A focused combo box keeps its own wheel: its activated signal makes it a user selection.
    for (QObject* o = watched; o && o != this; o = o->parent())
        if (auto* combo = qobject_cast<QComboBox*>(o); combo && combo->hasFocus())
            return false;
    const QPoint angle = event->angleDelta();
    // Alt + wheel arrives as a horizontal delta; both 0 are touchpad phases, not steps.
    const int32_t delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta != 0) {
        const QPointF global = event->globalPosition();
        // The position is global, to be compared with PreviewScreenRect.
        Deliver(DialogMessage::Wheel(delta, DevicePixels(global.x()), DevicePixels(global.y())));
    }
    // Using up the event also keeps the wheel from changing a combo box that merely lies under the
    // pointer.
    return true;
}

bool QtDialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Message boxes and other windows owned by the dialog keep their normal handling.
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        TrackKey(event);
        return HandleKey(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
        TrackKey(event);
        break;
    case QEvent::Wheel:
        return HandleWheel(watched, static_cast<QWheelEvent*>(event));
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Finds the id of the edit that gained or lost the focus. The line edit inside an editable
        // combo box is not in the map, so it sends nothing. The event then goes on to the widget,
        // which still needs it.
        for (const auto& [id, control] : m_Controls)
            if (control == widget && qobject_cast<QLineEdit*>(widget))
                Deliver(DialogMessage::Command(id, event->type() == QEvent::FocusIn ? kCodeSetFocus : kCodeKillFocus));
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
