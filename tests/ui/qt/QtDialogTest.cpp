// The Qt layer of the filter dialogs and the progress dialog, under the offscreen platform: the
// widgets bound to the template, Qt input turned into the procedure's messages, the modal outcomes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <cerrno>
#include <functional>
#include <string>

#include "QtDialogFixture.h"
#include "common/SystemErrorText.h"
#include "support/TestImages.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/qt/QtDialogToolkit.h"
#include "ui/qt/QtProgressView.h"

namespace {

QString LabelOf(QWidget* window, QWidget* control)
{
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == control)
            return label->text();
    return {};
}

template <class Plugin>
void ExpectTemplateControls()
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    QtDialogFixture<Plugin> dialog(host);
    ASSERT_TRUE(dialog.active);
    QWidget* window = dialog.window.get();
    for (const ControlInfo& c : DialogControls<Plugin>()) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        QWidget* w = dialog.window->Control(c.id);
        ASSERT_NE(w, nullptr);
        if (c.id != control::kProgress) { // shown only while a run is in progress
            EXPECT_EQ(w->isVisibleTo(window), c.visible);
        }
        EXPECT_EQ(w->isEnabled(), c.enabled);
        EXPECT_EQ(w->toolTip().toStdString(), c.tooltip);
        switch (c.kind) {
        case ControlKind::Edit: {
            auto* edit = qobject_cast<QLineEdit*>(w);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(LabelOf(window, w).toStdString(), c.label);
            // The value shown is the start value.
            const auto* row = FindEditField(Plugin::EditFields(), c.id);
            ASSERT_NE(row, nullptr);
            EXPECT_NEAR(edit->text().toDouble(), row->field.Get(dialog.model.m_Params), 1e-3);
            break;
        }
        case ControlKind::DropDownList:
        case ControlKind::EditableCombo: {
            auto* combo = qobject_cast<QComboBox*>(w);
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(combo->isEditable(), c.kind == ControlKind::EditableCombo);
            EXPECT_EQ(LabelOf(window, w).toStdString(), c.label);
            EXPECT_GT(combo->count(), 0);
            break;
        }
        case ControlKind::CheckBox:
            ASSERT_NE(qobject_cast<QCheckBox*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QCheckBox*>(w)->text().toStdString(), c.label);
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QPushButton*>(w)->text().toStdString(), c.label);
            break;
        case ControlKind::ProgressBar:
            EXPECT_NE(qobject_cast<QProgressBar*>(w), nullptr);
            break;
        case ControlKind::Label:
            ASSERT_NE(qobject_cast<QLabel*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QLabel*>(w)->text().toStdString(), "Zoom 100 %");
            break;
        case ControlKind::Preview:
            EXPECT_EQ(w->width() * w->devicePixelRatioF(), kPreviewClientSize);
            EXPECT_EQ(w->height() * w->devicePixelRatioF(), kPreviewClientSize);
            break;
        }
    }
    auto* display = dialog.template Widget<QComboBox>(control::kDisplayMode);
    ASSERT_EQ(display->count(), 3);
    EXPECT_EQ(display->itemText(2), "Side by side");
    // The About entry stands in for the system menu.
    bool about = false;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        about |= button->text() == "&About" && button->isVisible();
    EXPECT_TRUE(about);
    EXPECT_TRUE(dialog.WaitForPreview());
}

// A wheel event as Qt delivers it, at the centre of a widget.
void Wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(QtDialogControls, EveryTemplateControlIsBoundWithItsLabelStateAndValue)
{
    {
        SCOPED_TRACE("Calmora");
        ExpectTemplateControls<CalmoraDialog>();
    }
    {
        SCOPED_TRACE("Acutix");
        ExpectTemplateControls<AcutixDialog>();
    }
}

TEST(QtDialogInput, ATypedValueReachesThePreview)
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    QtDialogFixture<AcutixDialog> dialog(host);
    ASSERT_TRUE(dialog.active);
    ASSERT_TRUE(dialog.WaitForPreview());
    auto* radius = dialog.Widget<QLineEdit>(204);
    radius->setFocus();
    QTest::qWait(10);
    radius->selectAll();
    QTest::keyClicks(radius, "3.5");
    EXPECT_FLOAT_EQ(dialog.model.m_Params.radius, 3.5f);
    ASSERT_TRUE(dialog.WaitForPreview());
    EXPECT_FLOAT_EQ(dialog.model.m_PreviewParams.radius, 3.5f);
    EXPECT_EQ(radius->text(), "3.5"); // the edit was not refilled under the user's cursor
}

TEST(QtDialogInput, WheelStepsTheFocusedEditOrZoomsOverThePreviewInAltMode)
{
    struct Case {
        const char* name;
        bool overPreview;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        bool stepsEdit;
        bool zooms;
    };
    const Case cases[] = {
        {"plain wheel over the edit", false, {0, 120}, Qt::NoModifier, true, false},
        {"plain wheel over the preview steps the focused edit", true, {0, 120}, Qt::NoModifier, true, false},
        // Qt turns Alt + wheel into a horizontal delta.
        {"Alt + wheel over the preview", true, {120, 0}, Qt::AltModifier, false, true},
        {"a touchpad phase without a delta", true, {0, 0}, Qt::AltModifier, false, false},
    };
    const CImg host = testsupport::Pattern(300, 200, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtDialogFixture<AcutixDialog> dialog(host);
        ASSERT_TRUE(dialog.active);
        auto* radius = dialog.Widget<QLineEdit>(204);
        radius->setFocus();
        QTest::qWait(10);
        const float before = dialog.model.m_Params.radius;
        if (c.modifiers & Qt::AltModifier)
            QTest::keyPress(radius, Qt::Key_Alt, Qt::AltModifier);
        Wheel(c.overPreview ? dialog.window->Control(control::kPreview) : radius, c.angle, c.modifiers);
        if (c.modifiers & Qt::AltModifier)
            QTest::keyRelease(radius, Qt::Key_Alt, Qt::NoModifier);
        if (c.stepsEdit)
            EXPECT_NEAR(dialog.model.m_Params.radius, before + 0.1f, 1e-4);
        else
            EXPECT_EQ(dialog.model.m_Params.radius, before);
        EXPECT_EQ(dialog.state.m_iZoom != 0, c.zooms);
        ASSERT_TRUE(dialog.WaitForPreview());
    }
}

TEST(QtDialogInput, APanGrabsTheMouseWithTheHandCursorUntilRelease)
{
    const CImg host = testsupport::Pattern(900, 700, 3);
    QtDialogFixture<AcutixDialog> dialog(host);
    ASSERT_TRUE(dialog.active);
    QWidget* area = dialog.window->Control(control::kPreview);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(QWidget::mouseGrabber(), area);
    EXPECT_EQ(area->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(area, QPoint(120, 150));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(120, 150));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(dialog.state.m_iViewX, 80);
    EXPECT_EQ(dialog.state.m_iViewY, 50);
    ASSERT_TRUE(dialog.WaitForPreview());
}

namespace {

using AcutixBlockType = PreviewFilterDialog<AcutixDialog>::Block;

// Runs the Acutix dialog modally through the toolkit; act runs inside its loop.
int RunModalAcutix(AcutixBlockType& block, const std::function<void(QtDialogWindow&)>& act)
{
    const CImg source = testsupport::Pattern(80, 60, 3);
    CImg mask;
    mask.Allocate(80, 60, 1, 1);
    for (int y = 0; y < 60; ++y)
        std::fill(mask.Row(y), mask.Row(y) + 80, uint8_t{255});
    FilterRecord record{};
    FilterDialogRequest<AcutixBlockType> request{record, source, mask, PlaneLayout{3, false}, "Acutix", block};
    QtDialogToolkit toolkit(nullptr);
    PreviewFilterDialog<AcutixDialog> dialog(toolkit);
    bool acted = false;
    QTimer::singleShot(0, [&] {
        auto* window = dynamic_cast<QtDialogWindow*>(QApplication::activeModalWidget());
        if (!window)
            return;
        if (!QTest::qWaitForWindowActive(window))
            return;
        acted = true;
        act(*window);
    });
    const int outcome = dialog.Show(request);
    EXPECT_TRUE(acted);
    return outcome;
}

void TypeRadius(QtDialogWindow& window, const char* text)
{
    auto* radius = qobject_cast<QLineEdit*>(window.Control(204));
    radius->setFocus();
    radius->selectAll();
    QTest::keyClicks(radius, text);
}

} // namespace

TEST(QtDialogModal, KeysAndTheCloseButtonEndWithTheirOutcomes)
{
    struct Case {
        const char* name;
        std::function<void(QtDialogWindow&)> end;
        int outcome;
    };
    const Case cases[] = {
        {"Enter", [](QtDialogWindow& w) { QTest::keyClick(w.Control(204), Qt::Key_Return); }, kDialogFilter},
        {"OK clicked", [](QtDialogWindow& w) { QTest::mouseClick(w.Control(control::kOk), Qt::LeftButton); },
         kDialogFilter},
        {"Alt+Enter", [](QtDialogWindow& w) { QTest::keyClick(w.Control(204), Qt::Key_Return, Qt::AltModifier); },
         kDialogStore},
        {"Escape", [](QtDialogWindow& w) { QTest::keyClick(w.Control(204), Qt::Key_Escape); }, kDialogCancelled},
        {"the close button", [](QtDialogWindow& w) { w.close(); }, kDialogCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AcutixBlockType block{};
        block.params = AcutixDialog::DefaultParams();
        const float start = block.params.radius;
        const int outcome = RunModalAcutix(block, [&](QtDialogWindow& window) {
            TypeRadius(window, "7");
            QTest::qWait(30);
            c.end(window);
        });
        EXPECT_EQ(outcome, c.outcome);
        // Cancel leaves the caller's values untouched; the others hand the typed one back.
        EXPECT_FLOAT_EQ(block.params.radius, c.outcome == kDialogCancelled ? start : 7.0f);
    }
}

TEST(QtDialogMessageBoxes, KeepTryingDuringAPreviewUpdateNeitherDeadlocksNorReEnters)
{
    const ScopedQtMessageBoxes boxes;
    std::vector<std::string> questions, notes;
    QTimer answerer; // the user, answering each box as it comes up
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->standardButtons() & QMessageBox::Yes) {
            questions.push_back(box->text().toStdString());
            box->button(questions.size() == 1 ? QMessageBox::Yes : QMessageBox::No)->click();
        } else {
            notes.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
        }
    });
    answerer.start(100);
    // 16-bit with transparency: a zoomed-out tile is more than the worker's 1 MiB pipe holds.
    const CImg host = testsupport::Pattern(2000, 1500, 4, 2);
    {
        QtDialogFixture<CalmoraDialog> dialog(host, std::make_unique<RemoteRun>(STALLING_WORKER_PATH));
        ASSERT_TRUE(dialog.active);
        ASSERT_TRUE(dialog.WaitForPreview());
        EXPECT_TRUE(questions.empty());
        // Zooming out starts a run whose image write stalls on the dialog's thread; it asks there.
        QWidget* area = dialog.window->Control(control::kPreview);
        QTest::keyPress(area, Qt::Key_Alt, Qt::AltModifier);
        Wheel(area, QPoint(-120, 0), Qt::AltModifier);
        QTest::keyRelease(area, Qt::Key_Alt, Qt::NoModifier);
        EXPECT_EQ(dialog.state.m_iZoom, -1);
        EXPECT_TRUE(dialog.WaitForPreview());
        QTest::qWait(300); // the tick that reports the failure
        const std::string question = "There was a problem processing the image.  Keep trying?";
        EXPECT_EQ(questions, (std::vector<std::string>{question, question}));
        // The system's own text for the time-out, in the process's language.
        EXPECT_EQ(notes, std::vector<std::string>{"RawProcessIO error: " + SystemErrorText(ETIMEDOUT)});
        EXPECT_EQ(dialog.observed.timersDuringBox, 0);
    }
}

namespace {

class FakeTask : public ProgressTask {
public:
    explicit FakeTask(int pollsToFinish) : m_iPollsToFinish(pollsToFinish) {}
    void Start() override { ++starts; }
    bool Poll(float& progress) override
    {
        ++polls;
        progress = 0.5f;
        return m_iPollsToFinish > 0 && polls >= m_iPollsToFinish;
    }
    int starts = 0;
    int polls = 0;

private:
    int m_iPollsToFinish;
};

} // namespace

TEST(QtProgressDialog, RunsUntilTheTaskEndsAndCancelStopsIt)
{
    {
        SCOPED_TRACE("the task ends");
        FakeTask task(4);
        QtProgressView view;
        EXPECT_TRUE(view.Run(task, "Sharpening..."));
        EXPECT_EQ(task.starts, 1);
        EXPECT_EQ(task.polls, 4);
    }
    {
        SCOPED_TRACE("Cancel");
        FakeTask task(0); // never ends by itself
        QtProgressView view;
        QString caption;
        int shown = -1;
        QTimer::singleShot(300, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            caption = box->windowTitle();
            if (auto* bar = box->findChild<QProgressBar*>("216"))
                shown = bar->value();
            if (auto* cancel = box->findChild<QPushButton*>("2"))
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        EXPECT_FALSE(view.Run(task, "Removing noise..."));
        EXPECT_EQ(caption, "Removing noise...");
        EXPECT_EQ(shown, kProgressRange / 2);
        EXPECT_GT(task.polls, 0);
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RunQtTests(argc, argv, [] { return RUN_ALL_TESTS(); });
}
