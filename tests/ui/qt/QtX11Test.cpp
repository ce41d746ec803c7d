// The real X11 path under Xvfb, driven by xdotool, with the tests' own filter: left Alt is
// recognised by its scan code, right Alt is not, Alt + wheel over the preview zooms, and Auto
// clicked on the display fills the fields.
#include <gtest/gtest.h>

#include <QPushButton>

#include <cstdlib>
#include <string>

#include "support/TestImages.h"
#include "tests/ui/TestFilterDialog.h"
#include "tests/ui/qt/QtDialogFixture.h"

namespace {

void Xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    QTest::qWait(200); // the events arrive and a few 50 ms ticks follow them
}

} // namespace

TEST(QtX11, LeftAltAloneRelabelsTheButtonsAndZoomsWithTheWheel)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const CImg host = testsupport::Pattern(300, 200, 3);
    QtDialogFixture<TestFilterDialog> dialog(host);
    ASSERT_TRUE(dialog.active);
    ASSERT_TRUE(dialog.WaitForPreview());
    auto* ok = dialog.Widget<QPushButton>(control::kOk);
    QWidget* area = dialog.window->Control(control::kPreview);
    const QPoint centre = area->mapToGlobal(QPoint(area->width() / 2, area->height() / 2));

    {
        SCOPED_TRACE("right Alt");
        Xdotool("keydown 108"); // by keycode: the keysym Alt_R makes xdotool press left Alt too
        EXPECT_EQ(ok->text(), "OK");
        Xdotool("keyup 108");
    }
    {
        SCOPED_TRACE("left Alt");
        Xdotool("keydown Alt_L");
        EXPECT_EQ(ok->text(), "&Save");
        Xdotool("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()));
        Xdotool("click 4");
        EXPECT_NE(dialog.state.m_iZoom, 0);
        Xdotool("keyup Alt_L");
        EXPECT_EQ(ok->text(), "OK");
    }
    {
        SCOPED_TRACE("Shift + left Alt, whose keysym is Meta_L");
        Xdotool("keydown 50 keydown 64");
        EXPECT_EQ(ok->text(), "&Save");
        Xdotool("keyup 64 keyup 50");
        EXPECT_EQ(ok->text(), "OK");
    }
    ASSERT_TRUE(dialog.WaitForPreview());
}

// Auto, clicked on the real display: the button stops while the suggestion runs and the fields take
// its values when it ends.
TEST(QtX11, AutoFillsTheFieldsFromTheImage)
{
    const CImg host = testsupport::NoisyShading(72, 54);
    testfilter::SuggestionScript script; // outlives the dialog, whose suggestion refers to it
    QtDialogFixture<TestFilterDialog> dialog(host);
    ASSERT_TRUE(dialog.active);
    script.result.offset = 42;
    script.pollsToEnd = 10; // a few ticks, so the button is seen as Stop
    dialog.state.m_MakeSuggestion = [&script] { return std::make_unique<testfilter::ScriptedSuggestion>(script); };
    ASSERT_TRUE(dialog.WaitForPreview());
    auto* autoButton = dialog.Widget<QPushButton>(control::kAuto);
    ASSERT_NE(autoButton, nullptr);
    ASSERT_TRUE(autoButton->isVisible());
    const std::string before = dialog.window->GetText(204);
    const QPoint centre = autoButton->mapToGlobal(QPoint(autoButton->width() / 2, autoButton->height() / 2));
    Xdotool("mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) + " click 1");
    QElapsedTimer clock;
    clock.start();
    while (autoButton->text() != kAutoLabel && clock.elapsed() < 120000)
        QTest::qWait(50);
    ASSERT_EQ(autoButton->text().toStdString(), kAutoLabel);
    EXPECT_EQ(script.started, 1);
    EXPECT_NE(dialog.window->GetText(204), before);
    EXPECT_EQ(dialog.window->GetText(204), "42");
    EXPECT_EQ(dialog.model.m_Params.offset, 42.0f);
    ASSERT_TRUE(dialog.WaitForPreview());
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RunQtTests(argc, argv, [] { return RUN_ALL_TESTS(); });
}
