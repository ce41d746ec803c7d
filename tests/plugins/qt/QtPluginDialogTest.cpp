// The plug-ins' own dialogs in their Qt windows: every control of both templates bound with its
// label, state and start value, and Calmora's "Keep trying?" question during a preview update (a
// worker that stops reading) asked once per stall without deadlock or re-entry.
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
#include <string>
#include <vector>

#include "common/SystemErrorText.h"
#include "support/TestImages.h"
#include "tests/plugins/qt/QtPluginFixture.h"
#include "tests/ui/qt/QtDialogChecks.h"

using namespace qtchecks;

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

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RunQtTests(argc, argv, [] { return RUN_ALL_TESTS(); });
}
