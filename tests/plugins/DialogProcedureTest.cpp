// The filter dialog driven through its messages with a fake window and the real renderer. Tests
// that only look at values use an empty host image: its region is empty, so no run starts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "algorithm/Runner.h"
#include "calmora/NoiseEstimate.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SuggestedSettings.h"
#include "common/Exception.h"
#include "plugins/calmora/CalmoraSuggestion.h"
#include "tests/plugins/FakeDialog.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/ShowFilterDialog.h"

namespace {

using Calmora = DialogHarness<CalmoraDialog>;
using Acutix = DialogHarness<AcutixDialog>;

const CImg& EmptyImage()
{
    static HostPicture picture(0, 0, 3);
    return picture.image;
}

template <class Plugin>
double FieldValue(const TestModel<Plugin>& model, int32_t id)
{
    const auto* row = FindEditField(Plugin::EditFields(), id);
    EXPECT_NE(row, nullptr) << id;
    return row ? row->field.Get(model.m_Params) : 0;
}

// Inside the preview area (client coordinates).
constexpr int32_t kInX = 100, kInY = 100;

// ---------------------------------------------------------------- typing and limiting

struct TypedCase {
    int32_t id;
    const char* text;
    double stored;
};

template <class Plugin>
void CheckTyped(const std::vector<TypedCase>& cases)
{
    for (const TypedCase& c : cases) {
        DialogHarness<Plugin> dialog(EmptyImage());
        dialog.Open();
        dialog.Type(c.id, c.text);
        EXPECT_EQ(FieldValue<Plugin>(dialog.model, c.id), c.stored) << c.id << " \"" << c.text << "\"";
        EXPECT_EQ(dialog.window.texts[c.id], c.text) << "the edit's text is not rewritten";
    }
}

TEST(DialogTyping, CalmoraTextIsReadAndLimitedPerRow)
{
    CheckTyped<CalmoraDialog>({
        {204, "abc", 0}, // not a number: 0, then the minimum
        {204, "1e3", 1000},
        {204, "-5", 0},
        {204, "  +12.5xyz", 12.5f}, // what "%f" reads: white space, a sign, trailing text ignored
        {204, "0x1p4", 16},         // hexadecimal floats too
        {204, "0,7", 0},            // a comma ends the number in any locale
        {204, "inf", 0},            // not finite: not a number
        {210, "1e39", 0},           // Gfact has no limits; an infinite reading still counts as 0
        {210, "nan", 0},
        {210, "-2", -2},
        {211, "0", 0.1f},
        {211, "0.05", 0.1f},
        {212, "400", 360},
        {212, "0.5", 1},
        {207, "2", 1},
        {215, "-3", 1}, // not an unsigned number, then the minimum
        {215, "0", 1},
        {215, " 12 ", 12},
        {215, "12abc", 1},
        {215, "2147483647", 2147483647},
        {215, "2147483648", 1}, // beyond the field's range: not a number
        {215, "99999999999999999999", 1},
    });
}

TEST(DialogTyping, AcutixTextIsReadAndLimitedPerRow)
{
    CheckTyped<AcutixDialog>({
        {204, "0.1", 0.25f},
        {204, "600", 500},
        {209, "7", 5},
        {209, "0", 0.1f},
        {208, "0.5", 0.5f},
        {208, "2", 1},
        {206, "abc", 0},
    });
}

TEST(DialogTyping, ValuesWithMoreThanThreeDigitsBecomeTheirShownForm)
{
    Calmora dialog(EmptyImage());
    dialog.model.m_PreviewParams.amplitude = 12.345f;
    dialog.model.m_PreviewParams.gfact = 0.00001f;
    dialog.model.m_PreviewParams.iterations = 3;
    dialog.model.m_PreviewSettings.threads = -1;
    dialog.model.m_PreviewParams.interpolation = 2;
    dialog.Open();
    EXPECT_EQ(dialog.window.texts[204], "12.3");
    EXPECT_EQ(dialog.model.m_Params.amplitude, 12.3f);
    EXPECT_EQ(dialog.window.texts[210], "1e-05");
    EXPECT_EQ(dialog.window.texts[215], "3");
    EXPECT_EQ(dialog.window.texts[control::kThreads], "Auto-1");
    EXPECT_EQ(dialog.window.selections[control::kInterpolation], 2);
    EXPECT_FALSE(dialog.window.checks[control::kGpu]);
    EXPECT_TRUE(dialog.window.checks[control::kFastApprox]);
}

// A host toolkit sets the process's locale from the environment; numbers must not follow it.
TEST(DialogTyping, NumbersIgnoreACommaLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing (scripts/setup.sh)";
    Calmora dialog(EmptyImage());
    dialog.model.m_PreviewParams.sharpness = 0.75f;
    dialog.Open();
    EXPECT_EQ(dialog.window.texts[206], "0.75");
    EXPECT_EQ(dialog.model.m_Params.sharpness, 0.75f);
    dialog.Type(207, "0.5");
    EXPECT_EQ(dialog.model.m_Params.anisotropy, 0.5f);
    dialog.Click(control::kCopy);
    EXPECT_EQ(dialog.window.clipboard, "-p 0.75 -a 0.5 -fast -alt");
    std::setlocale(LC_ALL, saved.c_str());
}

// ---------------------------------------------------------------- the wheel

struct WheelCase {
    int32_t id;
    const char* start;
    int32_t delta;
    bool shift;
    float stored;
    const char* shown;
};

template <class Plugin>
void CheckWheel(const std::vector<WheelCase>& cases)
{
    for (const WheelCase& c : cases) {
        DialogHarness<Plugin> dialog(EmptyImage());
        dialog.Open();
        dialog.Type(c.id, c.start);
        dialog.Focus(c.id);
        dialog.window.shift = c.shift;
        EXPECT_TRUE(dialog.Wheel(c.delta));
        EXPECT_EQ(FieldValue<Plugin>(dialog.model, c.id), c.stored) << c.id << " from " << c.start;
        EXPECT_EQ(dialog.window.texts[c.id], c.shown) << c.id << " from " << c.start;
    }
}

TEST(DialogWheel, StepsTheFocusedEditWithinItsLimits)
{
    CheckWheel<CalmoraDialog>({
        {204, "5", -120, false, 0, "0"},
        {204, "60", 120, false, 70, "70"},
        {204, "60", 1, true, 160, "160"},            // Shift: ten steps; any positive delta is one notch
        {204, "1234", 120, false, 1240, "1.24e+03"}, // the written text is parsed back
        {207, "0.95", 120, false, 1, "1"},
        {210, "1", -120, false, 0.9f, "0.9"},
        {213, "2.06", 120, false, 2.16f, "2.16"},
        {215, "1", -120, false, 1, "1"}, // at the minimum: nothing stored, nothing written
        {215, "1", 120, true, 11, "11"},
    });
    CheckWheel<AcutixDialog>({
        {208, "0.95", 120, true, 1, "1"},
        {204, "0.3", -120, false, 0.25f, "0.25"},
    });
}

TEST(DialogWheel, DoesNothingWithoutAFocusedEdit)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Focus(204);
    dialog.Command(204, kCodeKillFocus);
    EXPECT_FALSE(dialog.Wheel(120));
    EXPECT_EQ(dialog.model.m_Params.amplitude, 60);
}

// ---------------------------------------------------------------- Threads

TEST(DialogThreads, TextIsReadAsTheListOrANumber)
{
    const int32_t maximum = std::max(32, ProcessorCount());
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"Auto", 0}, {"Auto-1", -1}, {"auto", 1},      {"64", std::min(64, maximum)},
        {"0", 1},    {"-4", 1},      {"7 threads", 7}, {"99999999999999999999", maximum},
        {"", 1},
    };
    for (const auto& [text, threads] : cases) {
        Calmora dialog(EmptyImage());
        dialog.Open();
        dialog.window.texts[control::kThreads] = text;
        dialog.Command(control::kThreads, kCodeEditChange);
        EXPECT_EQ(dialog.model.m_Settings.threads, threads) << '"' << text << '"';
        EXPECT_EQ(dialog.model.m_PreviewSettings.threads, threads) << '"' << text << '"';
    }
}

TEST(DialogThreads, ListOffersAutoThenEveryProcessorAndASelectionIsReadFromTheText)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    const auto& items = dialog.window.items[control::kThreads];
    ASSERT_EQ(items.size(), static_cast<size_t>(ProcessorCount()) + 2);
    EXPECT_EQ(items[0], "Auto-1");
    EXPECT_EQ(items[1], "Auto");
    EXPECT_EQ(items.back(), std::to_string(ProcessorCount()));

    dialog.window.SetSelection(control::kThreads, 2);  // "1"
    dialog.Command(control::kThreads, kCodeSelChange); // posts the edit-changed notification
    EXPECT_EQ(dialog.model.m_Settings.threads, 1);
}

// ---------------------------------------------------------------- creation

TEST(DialogCreation, SetsUpTimerMenuProgressAndFocus)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    EXPECT_EQ(dialog.window.timers[kTimerId], 50);
    EXPECT_EQ(dialog.window.progressRange, (std::pair<int32_t, int32_t>{0, 1000}));
    EXPECT_FALSE(dialog.window.visible[control::kProgress]);
    EXPECT_EQ(dialog.window.focus, 204);
    EXPECT_EQ(dialog.window.systemMenu, (std::vector<std::string>{"-", "0 &About"}));
    EXPECT_EQ(dialog.window.items[control::kDisplayMode],
              (std::vector<std::string>{"Normal", "Inside", "Side by side"}));
    EXPECT_EQ(dialog.window.items[control::kStageDisplay].size(), 6u);
    EXPECT_EQ(dialog.window.items[control::kInterpolation],
              (std::vector<std::string>{"nearest", "linear", "runge-kutta"}));

    EXPECT_TRUE(dialog.Deliver(DialogMessage::SystemCommand(kAboutCommand)));
    ASSERT_EQ(dialog.window.boxes.size(), 1u);
    EXPECT_EQ(dialog.window.boxes[0].first, CalmoraDialog::kAttribution);
    EXPECT_EQ(dialog.window.boxes[0].second, "Calmora");
    EXPECT_FALSE(dialog.Deliver(DialogMessage::Timer(2)));
}

TEST(DialogCreation, AcutixHidesCopyAndFillsOnlyItsEdits)
{
    HostPicture picture(40, 30, 3);
    Acutix dialog(picture.image);
    dialog.Open();
    EXPECT_FALSE(dialog.window.visible[control::kCopy]);
    EXPECT_FALSE(dialog.window.enabled[control::kCopy]);
    EXPECT_EQ(dialog.window.texts[204], "5");
    EXPECT_EQ(dialog.window.texts[209], "1.8");
    EXPECT_EQ(dialog.window.texts.count(control::kThreads), 0u);
    dialog.Click(control::kCopy);
    EXPECT_FALSE(dialog.window.clipboard);
}

// ---------------------------------------------------------------- Alt mode, Save, Reset

TEST(DialogAltMode, LeftAltRelabelsOkAndCancel)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.window.leftAlt = true;
    dialog.Deliver(DialogMessage::Timer(kTimerId));
    EXPECT_EQ(dialog.window.texts[control::kOk], "&Save");
    EXPECT_EQ(dialog.window.texts[control::kCancel], "&Reset");
    dialog.window.leftAlt = false;
    dialog.Deliver(DialogMessage::Timer(kTimerId));
    EXPECT_EQ(dialog.window.texts[control::kOk], "OK");
    EXPECT_EQ(dialog.window.texts[control::kCancel], "Cancel");
}

TEST(DialogAltMode, ButtonsEndWithTheirOutcomes)
{
    struct Case {
        bool alt;
        int32_t id;
        int32_t outcome;
    };
    for (const Case& c : {Case{false, 1, 2}, Case{false, 2, 0}, Case{true, 1, 1}, Case{false, 220, 1}}) {
        LogCapture log;
        Calmora dialog(EmptyImage());
        dialog.Open();
        dialog.Type(204, "30");
        dialog.window.leftAlt = c.alt;
        dialog.Click(c.id);
        EXPECT_TRUE(dialog.window.ended) << c.id;
        EXPECT_EQ(dialog.window.result, c.outcome) << c.id;
        EXPECT_EQ(dialog.state.m_iOutcome, c.outcome) << c.id;
        EXPECT_EQ(dialog.model.m_PreviewParams.amplitude, 30) << "the chosen values are left for the start flow";
        EXPECT_EQ(dialog.model.m_CompareParams.amplitude, 30);
        EXPECT_EQ(log.Count("UI closing (" + std::to_string(c.id) + ")\n"), 1) << c.id;
    }
}

TEST(DialogAltMode, ReleasingAltAfterSaveDoesNotOpenTheMenu)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.window.leftAlt = true;
    dialog.Click(control::kOk);
    dialog.window.leftAlt = false;
    EXPECT_TRUE(dialog.Deliver(DialogMessage::KeyboardMenu(0)));
    EXPECT_FALSE(dialog.Deliver(DialogMessage::KeyboardMenu(0))) << "only the one release is swallowed";
    EXPECT_FALSE(dialog.Deliver(DialogMessage::KeyboardMenu('f')));
}

TEST(DialogAltMode, AltEnterSaves)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Type(204, "30");
    EXPECT_TRUE(dialog.Deliver(DialogMessage::KeyboardMenu(13)));
    EXPECT_TRUE(dialog.window.ended);
    EXPECT_EQ(dialog.state.m_iOutcome, kDialogStore);
    EXPECT_EQ(dialog.model.m_PreviewParams.amplitude, 30);
}

TEST(DialogAltMode, ResetLoadsTheDefaultsAndKeepsTheSettings)
{
    Calmora dialog(EmptyImage());
    dialog.model.m_PreviewParams.amplitude = 20;
    dialog.Open();
    dialog.Type(215, "4");
    dialog.window.texts[control::kThreads] = "3";
    dialog.Command(control::kThreads, kCodeEditChange);
    dialog.window.leftAlt = true;
    dialog.Click(control::kCancel);
    EXPECT_FALSE(dialog.window.ended);
    const auto defaults = CalmoraDialog::DefaultParams();
    EXPECT_EQ(std::memcmp(&dialog.model.m_Params, &defaults, sizeof defaults), 0);
    EXPECT_EQ(dialog.model.m_PreviewParams.amplitude, 60);
    EXPECT_EQ(dialog.window.texts[204], "60");
    EXPECT_EQ(dialog.window.texts[215], "1");
    EXPECT_EQ(dialog.model.m_Settings.threads, 3);
    dialog.window.leftAlt = false;
    EXPECT_TRUE(dialog.Deliver(DialogMessage::KeyboardMenu(0)));
}

// ---------------------------------------------------------------- check boxes, Copy

TEST(DialogButtons, CheckBoxesFlipTheirFields)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Click(control::kFastApprox);
    dialog.Click(control::kAltAmplitude);
    dialog.Click(control::kGpu);
    EXPECT_EQ(dialog.model.m_PreviewParams.fast_approx, 0);
    EXPECT_EQ(dialog.model.m_PreviewParams.alt_amplitude, 0);
    EXPECT_EQ(dialog.model.m_PreviewSettings.gpu, 1); // the harness started with it off
    EXPECT_FALSE(dialog.window.checks[control::kFastApprox]);
    EXPECT_TRUE(dialog.window.checks[control::kGpu]);
}

TEST(DialogButtons, CopyPutsTheOptionStringOnTheClipboard)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Type(204, "40");
    dialog.Type(215, "3");
    dialog.Click(control::kFastApprox);
    dialog.Click(control::kCopy);
    EXPECT_EQ(dialog.window.clipboard, "-dt 40 -iter 3 -alt");

    dialog.window.clipboard.reset();
    dialog.window.clipboardAvailable = false;
    dialog.Click(control::kCopy);
    EXPECT_FALSE(dialog.window.clipboard);
    EXPECT_FALSE(dialog.window.ended);
    EXPECT_TRUE(dialog.window.boxes.empty());
}

// ---------------------------------------------------------------- compare and adopt

TEST(DialogCompare, RightButtonShowsTheBaselineUntilReleased)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Type(204, "30");
    dialog.Mouse(MessageType::RightDown, kInX, kInY);
    EXPECT_TRUE(dialog.window.captured);
    EXPECT_EQ(dialog.window.cursor, FakeWindow::kHand);
    EXPECT_EQ(dialog.window.texts[204], "60");
    EXPECT_EQ(dialog.model.m_PreviewParams.amplitude, 60);
    EXPECT_EQ(dialog.model.m_Params.amplitude, 30) << "the filled edits' notifications are ignored";
    dialog.Type(206, "5");
    EXPECT_EQ(dialog.model.m_Params.sharpness, 0.7f) << "commands are ignored while comparing";

    dialog.Mouse(MessageType::RightUp, kInX, kInY);
    EXPECT_FALSE(dialog.window.captured);
    EXPECT_EQ(dialog.window.cursor, FakeWindow::kArrow);
    EXPECT_EQ(dialog.window.texts[204], "30");
    EXPECT_EQ(dialog.model.m_PreviewParams.amplitude, 30);
}

TEST(DialogCompare, RightPressOutsideThePreviewDoesNothing)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Type(204, "30");
    const ScreenRect r = FakeWindow::kClient;
    EXPECT_FALSE(dialog.Deliver(DialogMessage::Mouse(MessageType::RightDown, r.right + 1, r.top)));
    EXPECT_FALSE(dialog.state.m_bComparing);
    EXPECT_TRUE(dialog.Deliver(DialogMessage::Mouse(MessageType::RightDown, r.right, r.bottom))) << "edges count";
    EXPECT_TRUE(dialog.state.m_bComparing);
}

TEST(DialogCompare, LeftClickWhileComparingAdoptsTheBaseline)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Type(204, "30");
    dialog.Mouse(MessageType::RightDown, kInX, kInY);
    dialog.Mouse(MessageType::LeftDown, kInX, kInY);
    EXPECT_FALSE(dialog.window.captured);
    EXPECT_FALSE(dialog.state.m_bDragging);
    EXPECT_EQ(dialog.model.m_Params.amplitude, 60);
    EXPECT_EQ(dialog.model.m_CompareParams.amplitude, 30);
    dialog.Mouse(MessageType::RightUp, kInX, kInY);
    EXPECT_EQ(dialog.window.texts[204], "60");
    EXPECT_EQ(dialog.model.m_PreviewParams.amplitude, 60);
}

TEST(DialogCompare, CompareButtonTakesTheShownValuesAsBaseline)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Type(204, "30");
    dialog.Click(control::kCompare);
    dialog.Type(204, "40");
    dialog.Mouse(MessageType::RightDown, kInX, kInY);
    EXPECT_EQ(dialog.window.texts[204], "30");
    dialog.Mouse(MessageType::RightUp, kInX, kInY);
    EXPECT_EQ(dialog.window.texts[204], "40");
}

// ---------------------------------------------------------------- pan and zoom

TEST(DialogPan, SmallMovesChangeNothingAndAPanRunsOnlyWhenReleased)
{
    HostPicture picture(600, 500, 3);
    Acutix dialog(picture.image);
    dialog.Open();
    dialog.WaitForPreview();
    const auto region = dialog.preview.m_Region;

    dialog.Mouse(MessageType::LeftDown, kInX, kInY);
    EXPECT_TRUE(dialog.window.captured);
    dialog.Mouse(MessageType::MouseMove, kInX - 10, kInY + 10);
    dialog.Mouse(MessageType::LeftUp, kInX - 10, kInY + 10);
    EXPECT_EQ(dialog.state.m_iViewX, 0);
    EXPECT_EQ(dialog.state.m_iViewY, 0);
    EXPECT_EQ(dialog.preview.m_Region.x, region.x);
    EXPECT_FALSE(dialog.preview.IsRendering());
    EXPECT_FALSE(dialog.window.captured);
    EXPECT_EQ(dialog.window.cursor, FakeWindow::kArrow);

    dialog.Mouse(MessageType::LeftDown, kInX, kInY);
    dialog.Mouse(MessageType::MouseMove, kInX - 20, kInY - 31);
    EXPECT_EQ(dialog.state.m_iViewX, 20);
    EXPECT_EQ(dialog.state.m_iViewY, 31);
    EXPECT_EQ(dialog.preview.m_Region.x, 20);
    // Back within 10 pixels of the press: the pan has moved, so it follows.
    dialog.Mouse(MessageType::MouseMove, kInX - 5, kInY);
    EXPECT_EQ(dialog.state.m_iViewX, 5);
    EXPECT_EQ(dialog.state.m_iViewY, 0);
    EXPECT_FALSE(dialog.preview.IsRendering()) << "no run while the button is held";
    const PaintList held = dialog.client.PaintPreview();
    ASSERT_TRUE(held.blit);
    EXPECT_EQ(held.blit->pImage, &dialog.preview.m_SourceTile.m_Image);

    dialog.Mouse(MessageType::LeftUp, kInX - 5, kInY);
    EXPECT_TRUE(dialog.preview.IsRendering());
    dialog.WaitForPreview();
    EXPECT_EQ(dialog.preview.m_ResultTile.m_iX, 5);
}

TEST(DialogZoom, AltWheelKeepsThePointUnderThePointer)
{
    HostPicture picture(2400, 2200, 3);
    Acutix dialog(picture.image);
    dialog.Open();
    // Away from the image's edges, where the view origin is held on the image.
    dialog.Mouse(MessageType::LeftDown, kInX, kInY);
    dialog.Mouse(MessageType::MouseMove, kInX - 1000, kInY - 1000);
    dialog.Mouse(MessageType::LeftUp, kInX - 1000, kInY - 1000);
    ASSERT_EQ(dialog.state.m_iViewX, 1000);
    dialog.window.leftAlt = true;
    const int32_t px = kInX + 37, py = kInY + 71; // client coordinates of the pointer
    const double kx = px - FakeWindow::kClient.left - 1, ky = py - FakeWindow::kClient.top - 1;
    auto pointX = [&] { return dialog.state.m_iViewX + kx / ZoomFactor(dialog.state.m_iZoom); };
    auto pointY = [&] { return dialog.state.m_iViewY + ky / ZoomFactor(dialog.state.m_iZoom); };
    const double x0 = pointX(), y0 = pointY();

    for (int32_t delta : {120, -120}) {
        for (int step = 0; step < 21; ++step) {
            const int32_t before = dialog.state.m_iZoom;
            const int32_t viewX = dialog.state.m_iViewX;
            EXPECT_TRUE(dialog.Wheel(delta, px, py));
            if (before == (delta > 0 ? kMaxZoom : kMinZoom)) {
                EXPECT_EQ(dialog.state.m_iZoom, before) << "stays at the end of the range";
                EXPECT_EQ(dialog.state.m_iViewX, viewX);
                continue;
            }
            EXPECT_EQ(dialog.state.m_iZoom, before + (delta > 0 ? 1 : -1));
            EXPECT_NEAR(pointX(), x0, 2.0) << "zoom " << dialog.state.m_iZoom;
            EXPECT_NEAR(pointY(), y0, 2.0) << "zoom " << dialog.state.m_iZoom;
        }
    }
    EXPECT_EQ(dialog.state.m_iZoom, kMinZoom);
    EXPECT_EQ(dialog.preview.m_Region.width, 1047); // round(398 / 0.38)
    EXPECT_EQ(dialog.preview.m_Region.height, 1047);
    EXPECT_EQ(dialog.window.texts[control::kZoomFactor], "Zoom 38 %");
    dialog.window.leftAlt = false;
    EXPECT_TRUE(dialog.Deliver(DialogMessage::KeyboardMenu(0))) << "the Alt release after zooming is swallowed";
}

// Zooming out at a corner, or panning past an edge, used to show black on one side while image lay
// out of view on the other.
TEST(DialogZoom, TheViewStaysOnTheImage)
{
    struct Case {
        const char* what;
        int32_t width, height;
        int32_t zoomSteps;    // Alt + wheel notches at the pointer, before the pan
        int32_t panX, panY;   // pointer travel of a left-button pan (the image follows the pointer)
        int32_t viewX, viewY; // the origin the view ends at
        const char* zoomText;
    };
    const Case cases[] = {
        {"zoomed out at the top-left corner", 3000, 2500, -3, 0, 0, 0, 0, "Zoom 75 %"},
        {"zoomed out at the top-left corner, to the end", 3000, 2500, -12, 0, 0, 0, 0, "Zoom 38 %"},
        {"panned past the right and bottom edges", 1000, 900, 0, -5000, -5000, 1000 - 398, 900 - 398, "Zoom 100 %"},
        {"zoomed in and panned past the far edges", 1000, 900, 2, -5000, -5000, 1000 - 329, 900 - 329, "Zoom 121 %"},
        {"panned past the left and top edges", 1000, 900, 0, 5000, 5000, 0, 0, "Zoom 100 %"},
        {"an image smaller than the view", 300, 200, 0, -150, -150, 0, 0, "Zoom 100 %"},
        {"an image smaller than the zoomed-out view", 900, 800, -10, -500, -500, 0, 0, "Zoom 38 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostPicture picture(c.width, c.height, 3);
        Acutix dialog(picture.image);
        dialog.Open();
        EXPECT_EQ(dialog.window.texts[control::kZoomFactor], "Zoom 100 %");
        dialog.window.leftAlt = true;
        for (int i = 0; i < std::abs(c.zoomSteps); ++i)
            dialog.Wheel(c.zoomSteps > 0 ? 120 : -120, kInX, kInY);
        dialog.window.leftAlt = false;
        dialog.Mouse(MessageType::LeftDown, kInX, kInY);
        dialog.Mouse(MessageType::MouseMove, kInX + c.panX, kInY + c.panY);
        dialog.Mouse(MessageType::LeftUp, kInX + c.panX, kInY + c.panY);
        EXPECT_EQ(dialog.state.m_iViewX, c.viewX);
        EXPECT_EQ(dialog.state.m_iViewY, c.viewY);
        EXPECT_EQ(dialog.window.texts[control::kZoomFactor], c.zoomText);
        // No black strip inside the image's extent: the blit starts at the frame on both axes.
        const PaintList list = dialog.client.PaintPreview();
        ASSERT_TRUE(list.blit);
        EXPECT_EQ(list.blit->dx, 1);
        EXPECT_EQ(list.blit->dy, 1);
        dialog.WaitForPreview();
    }
}

TEST(DialogZoom, WheelOutsideThePreviewStepsTheFocusedEdit)
{
    Calmora dialog(EmptyImage());
    dialog.Open();
    dialog.Focus(204);
    dialog.window.leftAlt = true;
    dialog.Wheel(120, FakeWindow::kClient.left - 1, kInY);
    EXPECT_EQ(dialog.state.m_iZoom, 0);
    EXPECT_EQ(dialog.model.m_Params.amplitude, 70);
}

TEST(DialogZoom, EveryOpeningStartsAtTheTopLeftWithZoomOne)
{
    HostPicture picture(900, 800, 3);
    PreviewRenderer<AcutixDialog> preview(TestRun<AcutixDialog>());
    TestModel<AcutixDialog> model;
    preview.m_HostImage.View(picture.image, 0, 0);
    preview.m_HostLayout = {3, false};
    preview.ConvertHostImage();
    ScriptedToolkit toolkit;
    toolkit.script = [](FakeWindow& window, ModalClient& client) {
        window.leftAlt = true;
        client.Handle(DialogMessage::Wheel(120, 1200, 1200));
        client.Handle(DialogMessage::Mouse(MessageType::LeftDown, kInX, kInY));
        client.Handle(DialogMessage::Mouse(MessageType::MouseMove, kInX - 50, kInY - 50));
        client.Handle(DialogMessage::Mouse(MessageType::LeftUp, kInX - 50, kInY - 50));
        window.leftAlt = false;
        client.Handle(DialogMessage::Command(control::kOk, kCodeClicked));
    };
    EXPECT_EQ(ShowFilterDialog(preview, model, toolkit), kDialogFilter);
    EXPECT_NE(preview.m_Region.x, 0);

    PaintList opened;
    toolkit.script = [&opened](FakeWindow&, ModalClient& client) {
        opened = client.PaintPreview();
        client.Handle(DialogMessage::Command(control::kCancel, kCodeClicked));
    };
    EXPECT_EQ(ShowFilterDialog(preview, model, toolkit), kDialogCancelled);
    EXPECT_EQ(preview.m_Region.x, 0);
    EXPECT_EQ(preview.m_Region.y, 0);
    EXPECT_EQ(preview.m_Region.width, 398);
    ASSERT_TRUE(opened.blit);
    EXPECT_EQ(opened.blit->sx, 0);
    EXPECT_EQ(opened.blit->sw, 398);
    EXPECT_EQ(opened.blit->dw, 398);
    EXPECT_TRUE(toolkit.boxes.empty());
    preview.Stop();
}

// ---------------------------------------------------------------- preview runs

TEST(DialogPreview, AValueChangedBackShowsTheCachedResultAtOnce)
{
    LogCapture log;
    // Large enough that a run outlasts the state exchange that follows its start, even on two
    // loaded processors: these cases look at the preview while it works.
    HostPicture picture(480, 360, 3);
    Calmora dialog(picture.image);
    dialog.Open();
    dialog.WaitForPreview();
    ASSERT_TRUE(dialog.window.boxes.empty()) << dialog.window.boxes[0].first;
    const std::vector<uint8_t> first(dialog.preview.m_ResultTile.m_Image.m_pData,
                                     dialog.preview.m_ResultTile.m_Image.m_pData +
                                         dialog.preview.m_ResultTile.m_Image.ByteCount());
    EXPECT_EQ(log.Count("Starting preview renderer"), 1);

    dialog.Type(204, "30");
    EXPECT_TRUE(dialog.preview.IsRendering());
    EXPECT_TRUE(dialog.window.visible[control::kProgress]);
    EXPECT_EQ(&dialog.preview.TileToPaint(false), &dialog.preview.m_CacheTile) << "the last result while it works";
    dialog.Type(204, "60");
    EXPECT_FALSE(dialog.preview.IsRendering());
    EXPECT_FALSE(dialog.window.visible[control::kProgress]);
    EXPECT_EQ(log.Count("Stopping preview renderer"), 1);
    EXPECT_EQ(log.Count("Starting preview renderer"), 2) << "the change back starts nothing";
    const CImg& shown = dialog.preview.m_ResultTile.m_Image;
    ASSERT_EQ(shown.ByteCount(), first.size());
    EXPECT_EQ(std::memcmp(shown.m_pData, first.data(), first.size()), 0);

    // Once both have been rendered, going back and forth swaps tiles.
    dialog.Type(204, "30");
    dialog.WaitForPreview();
    dialog.Mouse(MessageType::RightDown, kInX, kInY); // the baseline: 60
    EXPECT_FALSE(dialog.preview.IsRendering());
    dialog.Mouse(MessageType::RightUp, kInX, kInY);
    EXPECT_FALSE(dialog.preview.IsRendering());
    EXPECT_EQ(log.Count("Starting preview renderer"), 3);
}

TEST(DialogPreview, DisplayModeAndThreadsReRunWithAllProcessors)
{
    LogCapture log;
    // Large enough that a run outlasts the state exchange that follows its start, even on two
    // loaded processors: these cases look at the preview while it works.
    HostPicture picture(480, 360, 3);
    Calmora dialog(picture.image);
    dialog.Open();
    dialog.WaitForPreview();

    dialog.window.selections[control::kDisplayMode] = DISPLAY_SIDE_BY_SIDE;
    dialog.Command(control::kDisplayMode, kCodeSelChange);
    EXPECT_TRUE(dialog.preview.IsRendering());
    EXPECT_EQ(dialog.preview.TileToPaint(false).m_Settings.display, DISPLAY_NORMAL)
        << "the previous composition meanwhile";
    dialog.WaitForPreview();
    EXPECT_EQ(dialog.preview.m_ResultTile.m_Settings.display, DISPLAY_SIDE_BY_SIDE);

    dialog.window.texts[control::kThreads] = "2";
    dialog.Command(control::kThreads, kCodeEditChange);
    EXPECT_TRUE(dialog.preview.IsRendering());
    EXPECT_EQ(dialog.run.Remote().m_Settings.threads, 0);
    dialog.WaitForPreview();
    EXPECT_EQ(log.Count("Starting preview renderer"), 3);
    EXPECT_EQ(log.Count(": finished\n"), 3);
}

TEST(DialogPreview, AFailedRunIsShownOnceAndThePreviewKeepsTheSource)
{
    LogCapture log;
    HostPicture picture(32, 24, 3);
    Calmora dialog(picture.image, std::make_unique<RemoteRun>("/nonexistent/Calmora-helper.bin"));
    dialog.Open();
    dialog.WaitForPreview();
    ASSERT_EQ(dialog.window.boxes.size(), 1u);
    EXPECT_FALSE(dialog.window.boxes[0].first.empty());
    EXPECT_EQ(dialog.window.boxes[0].second, "Calmora");
    EXPECT_EQ(log.Count("Error: "), 1);
    EXPECT_FALSE(dialog.window.visible[control::kProgress]);
    const CImg& shown = dialog.preview.m_ResultTile.m_Image;
    const CImg& source = dialog.preview.m_SourceTile.m_Image;
    ASSERT_EQ(shown.ByteCount(), source.ByteCount());
    EXPECT_EQ(std::memcmp(shown.m_pData, source.m_pData, source.ByteCount()), 0);

    dialog.Deliver(DialogMessage::Timer(kTimerId));
    EXPECT_EQ(dialog.window.boxes.size(), 1u);
    EXPECT_FALSE(dialog.window.ended);
}

// The preview's runner outlives the dialog: a run that ends after the dialog has closed must not
// post to the closed window.
TEST(DialogPreview, ARunEndingAfterTheDialogPostsNothing)
{
    HostPicture picture(1200, 1000, 3);
    Acutix dialog(picture.image);
    dialog.model.m_PreviewParams.gamma = 2.2f; // the slower path through the power
    dialog.Open();
    dialog.WaitForPreview();
    dialog.Type(204, "40"); // a run of its own, its callbacks bound to this dialog
    ASSERT_TRUE(dialog.preview.IsRendering());
    dialog.Click(control::kCancel);
    ASSERT_TRUE(dialog.window.ended);
    ASSERT_EQ(dialog.window.PostedCount(), 0u);
    while (dialog.run.GetAlgorithm().IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(dialog.window.PostedCount(), 0u);

    // While the dialog is open, the same end posts timer message 1.
    Acutix open(picture.image);
    open.Open();
    open.WaitForPreview();
    open.Type(204, "40");
    while (open.run.GetAlgorithm().IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto posted = open.window.TakePosted();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->type, MessageType::Timer);
    EXPECT_EQ(posted->iId, kTimerId);
}

// ---------------------------------------------------------------- the exception wrapper

TEST(DialogWrapper, ExceptionsEndTheDialogWithTheirText)
{
    struct Case {
        std::function<void()> thrower;
        std::string text;
    };
    const std::string longText(2000, 'x');
    const std::vector<Case> cases = {
        {[] { throw Exception("clipboard broke"); }, "clipboard broke"},
        {[&] { throw std::runtime_error(longText); }, longText.substr(0, 1023)},
        {[] { throw 42; }, "Unknown exception"},
    };
    for (const Case& c : cases) {
        PreviewRenderer<CalmoraDialog> preview(TestRun<CalmoraDialog>());
        TestModel<CalmoraDialog> model;
        preview.m_HostImage.View(EmptyImage(), 0, 0);
        model.m_PreviewParams = CalmoraDialog::DefaultParams();
        model.m_PreviewParams.amplitude = 20;
        ScriptedToolkit toolkit;
        bool ended = false;
        toolkit.script = [&](FakeWindow& window, ModalClient& client) {
            window.clipboardThrows = c.thrower;
            client.Handle(DialogMessage::Command(204, kCodeChange));
            EXPECT_TRUE(client.Handle(DialogMessage::Command(control::kCopy, kCodeClicked)));
            ended = window.ended && window.result == 0;
        };
        EXPECT_EQ(ShowFilterDialog(preview, model, toolkit), kDialogCancelled);
        EXPECT_TRUE(ended);
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        EXPECT_EQ(toolkit.boxes[0].first, c.text);
        EXPECT_EQ(toolkit.boxes[0].second, "Calmora");
    }
}

// ---------------------------------------------------------------- Auto

// Timer ticks until the Auto button reads its label again (the suggestion has ended).
void WaitForSuggestion(Calmora& dialog)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (dialog.window.texts[control::kAuto] != kAutoLabel) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the suggestion did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dialog.Deliver(DialogMessage::Timer(kTimerId));
    }
}

// The suggestion on the whole image, its trial runs in the worker: the fields show what the
// refinement gives in this process on the same image, and the preview shows those values.
TEST(DialogAuto, FillsTheFieldsWithTheRefinedSettingsAndRestartsThePreview)
{
    const CImg picture = testsupport::NoisyShading(72, 54);
    Calmora dialog(picture);
    dialog.state.m_MakeSuggestion = [] { return std::make_unique<CalmoraSuggestion>(CALMORA_HELPER_PATH); };
    dialog.Open();
    dialog.WaitForPreview();
    EXPECT_EQ(dialog.window.texts[control::kAuto], "");
    dialog.Type(215, "2"); // replaced by the suggestion, like every other field

    dialog.Click(control::kAuto);
    EXPECT_EQ(dialog.window.texts[control::kAuto], kAutoStopLabel);
    EXPECT_TRUE(dialog.window.visible[control::kProgress]);
    WaitForSuggestion(dialog);

    const calmora::NoiseEstimate estimate = calmora::EstimateNoise(picture, 3, 255);
    const calmora::Refinement expected = calmora::RefineSettings(picture, estimate, calmora::SuggestSettings(estimate),
                                                                 {}, 3, 255);
    ASSERT_TRUE(expected.refined);
    for (const auto& row : CalmoraDialog::EditFields())
        EXPECT_EQ(dialog.window.texts[row.iId], EditText(row.bInteger, row.field.Get(expected.params))) << row.iId;
    EXPECT_EQ(dialog.window.checks[control::kFastApprox], expected.params.fast_approx != 0);
    EXPECT_EQ(dialog.window.selections[control::kInterpolation], expected.params.interpolation);
    EXPECT_EQ(dialog.model.m_Params.value_scale, 1.0f) << "the preview's 8-bit scale stays";
    EXPECT_TRUE(dialog.window.boxes.empty());

    dialog.WaitForPreview();
    EXPECT_TRUE(SameRecord(dialog.preview.m_ResultTile.m_Params, dialog.model.m_Params));
    EXPECT_EQ(dialog.preview.m_ResultTile.m_Params.iterations, expected.params.iterations);
    // A value typed afterwards is the user's.
    dialog.Type(204, "33");
    EXPECT_EQ(dialog.model.m_Params.amplitude, 33);
}

// A suggestion that only notes the thread setting it was started with, and never ends.
class ThreadsNotingSuggestion : public SettingsSuggestion<calmora::SmoothingParameters> {
public:
    explicit ThreadsNotingSuggestion(int32_t* threads) : m_pThreads(threads) {}
    void Start(const CImg&, const PlaneLayout&, int32_t threads) override { *m_pThreads = threads; }
    bool Poll(float& progress) override
    {
        progress = 0;
        return false;
    }
    bool TakeResult(calmora::SmoothingParameters&, std::string&) override { return false; }
    void Stop() override {}

private:
    int32_t* m_pThreads;
};

// Auto's trial runs are bounded by the dialog's thread setting, and never outnumber the processors.
TEST(DialogAuto, RunsNoMoreAtOnceThanTheThreadSettingAllows)
{
    const CImg picture = testsupport::NoisyShading(24, 18); // viewed by the dialog: it must outlive it
    for (const auto& [text, setting] : {std::pair{"Auto-1", -1}, std::pair{"3", 3}}) {
        Calmora dialog(picture);
        int32_t started = 99;
        dialog.state.m_MakeSuggestion = [&started] { return std::make_unique<ThreadsNotingSuggestion>(&started); };
        dialog.Open();
        dialog.window.texts[control::kThreads] = text;
        dialog.Command(control::kThreads, kCodeEditChange);
        dialog.Click(control::kAuto);
        EXPECT_EQ(started, setting) << text;
        dialog.Click(control::kCancel);
    }
    struct Case {
        int32_t setting;
        int processors, runs;
    };
    for (const Case& c : {Case{0, 8, 8}, Case{-1, 8, 7}, Case{-20, 8, 1}, Case{3, 8, 3}, Case{64, 8, 8}, Case{0, 1, 1}})
        EXPECT_EQ(SuggestionRunsAtOnce(c.setting, c.processors), c.runs) << c.setting << " on " << c.processors;
}

TEST(DialogAuto, ASecondClickStopsItAndAFailureIsShown)
{
    const CImg image = testsupport::NoisyShading(72, 54);
    struct {
        const CImg& image;
    } picture{image};
    {
        Calmora dialog(picture.image);
        dialog.state.m_MakeSuggestion = [] { return std::make_unique<CalmoraSuggestion>(CALMORA_HELPER_PATH); };
        dialog.Open();
        dialog.WaitForPreview();
        const calmora::SmoothingParameters before = dialog.model.m_Params;
        dialog.Click(control::kAuto);
        dialog.Click(control::kAuto);
        EXPECT_EQ(dialog.window.texts[control::kAuto], kAutoLabel);
        EXPECT_FALSE(dialog.window.visible[control::kProgress]);
        EXPECT_TRUE(SameRecord(dialog.model.m_Params, before));
        EXPECT_TRUE(dialog.window.boxes.empty());
    }
    {
        Calmora dialog(picture.image);
        dialog.state.m_MakeSuggestion = [] { return std::make_unique<CalmoraSuggestion>("/nonexistent/worker"); };
        dialog.Open();
        dialog.WaitForPreview();
        const calmora::SmoothingParameters before = dialog.model.m_Params;
        dialog.Click(control::kAuto);
        WaitForSuggestion(dialog);
        ASSERT_EQ(dialog.window.boxes.size(), 1u);
        EXPECT_NE(dialog.window.boxes[0].first.find("Settings refinement: "), std::string::npos)
            << dialog.window.boxes[0].first;
        EXPECT_EQ(dialog.window.boxes[0].second, "Calmora");
        EXPECT_TRUE(SameRecord(dialog.model.m_Params, before));
    }
    {
        // Closing the dialog stops a suggestion that still runs.
        Calmora dialog(picture.image);
        dialog.state.m_MakeSuggestion = [] { return std::make_unique<CalmoraSuggestion>(CALMORA_HELPER_PATH); };
        dialog.Open();
        dialog.Click(control::kAuto);
        dialog.Click(control::kCancel);
        EXPECT_TRUE(dialog.window.ended);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- behind the start flow's seam

TEST(PreviewFilterDialog, HandsTheChosenValuesBackForStoreAndFilterOnly)
{
    struct Case {
        bool alt;
        int32_t button;
        int outcome;
        float amplitude; // in the block afterwards
    };
    HostPicture picture(40, 30, 3);
    CImg mask;
    mask.Allocate(40, 30, 1, 1);
    for (const Case& c : {Case{false, control::kOk, kDialogFilter, 30}, Case{true, control::kOk, kDialogStore, 30},
                          Case{false, control::kCancel, kDialogCancelled, 20}}) {
        ScriptedToolkit toolkit;
        toolkit.script = [&c](FakeWindow& window, ModalClient& client) {
            window.SetText(204, "30");
            window.leftAlt = c.alt;
            client.Handle(DialogMessage::Command(c.button, kCodeClicked));
        };
        PreviewFilterDialog<CalmoraDialog> dialog(toolkit, [] { return TestRun<CalmoraDialog>(); });
        FilterRecord record{};
        ParameterBlock<calmora::SmoothingParameters, calmora::PluginSettings> block{};
        calmora::SetDefaults(block.params);
        calmora::SetDefaults(block.settings);
        block.params.amplitude = 20;
        FilterDialogRequest<decltype(block)> request{record, picture.image, mask, {3, false}, "Calmora", block};
        EXPECT_EQ(ShowFilterDialog(dialog, request), c.outcome);
        EXPECT_EQ(block.params.amplitude, c.amplitude) << c.button;
    }
}

} // namespace
