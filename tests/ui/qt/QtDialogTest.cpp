// The Qt layer of the filter dialog (with the tests' own filter) and the progress dialog, under the
// offscreen platform: the widgets bound to the template, Qt input turned into the procedure's
// messages, the modal outcomes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <string>

#include "support/TestImages.h"
#include "tests/ui/TestFilterDialog.h"
#include "tests/ui/qt/QtDialogChecks.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/qt/QtDialogToolkit.h"
#include "ui/qt/QtProgressView.h"

using namespace qtchecks;

TEST(QtDialogControls, EveryTemplateControlIsBoundWithItsLabelStateAndValue)
{
    ExpectTemplateControls<TestFilterDialog>();
}

TEST(QtDialogInput, ATypedValueReachesThePreview)
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    QtDialogFixture<TestFilterDialog> dialog(host);
    ASSERT_TRUE(dialog.active);
    ASSERT_TRUE(dialog.WaitForPreview());
    auto* offset = dialog.Widget<QLineEdit>(204);
    offset->setFocus();
    QTest::qWait(10);
    offset->selectAll();
    QTest::keyClicks(offset, "3.5");
    EXPECT_FLOAT_EQ(dialog.model.m_Params.offset, 3.5f);
    ASSERT_TRUE(dialog.WaitForPreview());
    EXPECT_FLOAT_EQ(dialog.model.m_PreviewParams.offset, 3.5f);
    EXPECT_EQ(offset->text(), "3.5"); // the edit was not refilled under the user's cursor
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
        QtDialogFixture<TestFilterDialog> dialog(host);
        ASSERT_TRUE(dialog.active);
        auto* offset = dialog.Widget<QLineEdit>(204);
        offset->setFocus();
        QTest::qWait(10);
        const float before = dialog.model.m_Params.offset;
        if (c.modifiers & Qt::AltModifier)
            QTest::keyPress(offset, Qt::Key_Alt, Qt::AltModifier);
        Wheel(c.overPreview ? dialog.window->Control(control::kPreview) : offset, c.angle, c.modifiers);
        if (c.modifiers & Qt::AltModifier)
            QTest::keyRelease(offset, Qt::Key_Alt, Qt::NoModifier);
        if (c.stepsEdit)
            EXPECT_NEAR(dialog.model.m_Params.offset, before + 1.0f, 1e-4); // the row's wheel step
        else
            EXPECT_EQ(dialog.model.m_Params.offset, before);
        EXPECT_EQ(dialog.state.m_iZoom != 0, c.zooms);
        ASSERT_TRUE(dialog.WaitForPreview());
    }
}

TEST(QtDialogInput, APanGrabsTheMouseWithTheHandCursorUntilRelease)
{
    const CImg host = testsupport::Pattern(900, 700, 3);
    QtDialogFixture<TestFilterDialog> dialog(host);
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

using TestBlock = PreviewFilterDialog<TestFilterDialog>::Block;

// Runs the dialog modally through the toolkit; act runs inside its loop.
int RunModal(TestBlock& block, const std::function<void(QtDialogWindow&)>& act)
{
    const CImg source = testsupport::Pattern(80, 60, 3);
    CImg mask;
    mask.Allocate(80, 60, 1, 1);
    for (int y = 0; y < 60; ++y)
        std::fill(mask.Row(y), mask.Row(y) + 80, uint8_t{255});
    FilterRecord record{};
    FilterDialogRequest<TestBlock> request{record, source, mask, PlaneLayout{3, false}, "Testfilter", block};
    QtDialogToolkit toolkit(nullptr);
    PreviewFilterDialog<TestFilterDialog> dialog(toolkit);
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

void TypeOffset(QtDialogWindow& window, const char* text)
{
    auto* offset = qobject_cast<QLineEdit*>(window.Control(204));
    offset->setFocus();
    offset->selectAll();
    QTest::keyClicks(offset, text);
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
        TestBlock block = testfilter::Defaults();
        const float start = block.params.offset;
        const int outcome = RunModal(block, [&](QtDialogWindow& window) {
            TypeOffset(window, "7");
            QTest::qWait(30);
            c.end(window);
        });
        EXPECT_EQ(outcome, c.outcome);
        // Cancel leaves the caller's values untouched; the others hand the typed one back.
        EXPECT_FLOAT_EQ(block.params.offset, c.outcome == kDialogCancelled ? start : 7.0f);
    }
}

namespace {

class FakeTask : public ProgressTask {
public:
    // A count of 0 or less means that the task never finishes by itself.
    explicit FakeTask(int pollsToFinish) : m_iPollsToFinish(pollsToFinish) {}
    void Start() override { ++starts; }
    bool Poll(float& progress) override
    {
        ++polls;
        progress = 0.5f;
        // Ends on the given poll: with 4, the first three calls return false and the fourth
        // returns true.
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
        // Run returns true when the task ends by itself and false after Cancel. Exactly 4 polls
        // also show that the view stops polling once the task is done.
        EXPECT_TRUE(view.Run(task, "Sharpening..."));
        EXPECT_EQ(task.starts, 1);
        EXPECT_EQ(task.polls, 4);
    }
    {
        SCOPED_TRACE("Cancel");
        FakeTask task(0); // never ends by itself
        QtProgressView view;
        QString caption;
        // Stays −1 if the bar is not found, a value that cannot match the expected half of the
        // range.
        int shown = -1;
        // Set up before Run blocks, with 300 ms for the box to open and show the progress of the
        // first polls.
        QTimer::singleShot(300, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            caption = box->windowTitle();
            // The widgets are found by object names that are the control ids, 216 for the bar and
            // 2 for Cancel.
            if (auto* bar = box->findChild<QProgressBar*>("216"))
                shown = bar->value();
            if (auto* cancel = box->findChild<QPushButton*>("2"))
                QTest::mouseClick(cancel, Qt::LeftButton);
        });
        EXPECT_FALSE(view.Run(task, "Removing noise..."));
        EXPECT_EQ(caption, "Removing noise...");
        // The task reports 0.5, so the bar must stand at half its range.
        EXPECT_EQ(shown, kProgressRange / 2);
        EXPECT_GT(task.polls, 0);
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The tests run inside RunQtTests because widgets need a living QApplication. GoogleTest is
    // initialised first and removes its own flags from the arguments before Qt reads them.
    return RunQtTests(argc, argv, [] { return RUN_ALL_TESTS(); });
}
