// The filter dialog with the tests' own filter (no engine) through its messages: the fields filled
// from the values and read back within each row's limits, every edit restarting the preview with
// the edited values, the buttons' outcomes, and Auto: the suggestion on the host's image with the
// dialog's thread setting, its values in the fields and the preview, Stop, and a failure shown.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/TestImages.h"
#include "tests/ui/DialogHarness.h"
#include "tests/ui/TestFilterDialog.h"

namespace {

struct Dialog : GenericDialogHarness<TestFilterDialog, testfilter::OffsetRun> {
    explicit Dialog(const CImg& host)
        : GenericDialogHarness(host, std::make_unique<testfilter::OffsetRun>(&runs),
                               [](TestModel<TestFilterDialog>& m) {
                                   m.m_PreviewParams = testfilter::DefaultParams();
                                   SetDefaults(m.m_PreviewSettings, testfilter::kSettingsTable);
                               })
    {
    }
    testfilter::RunLog runs; // the preview's runs
};

const CImg& Picture()
{
    static const CImg picture = testsupport::NoisyShading(24, 18);
    return picture;
}

TEST(Dialog, FieldsShowTheValuesAndTypedTextIsReadWithinEachRowsLimits)
{
    Dialog dialog(Picture());
    dialog.Open();
    EXPECT_EQ(dialog.window.texts[204], "0");
    EXPECT_EQ(dialog.window.texts[206], "0.5");
    EXPECT_EQ(dialog.window.texts[207], "1");
    EXPECT_FALSE(dialog.window.checks[217]);

    struct Case {
        int32_t id;
        const char* text;
        double stored;
    };
    const Case cases[] = {{204, "12.5", 12.5}, {204, "500", 100}, {204, "-500", -100},
                          {206, "0.25", 0.25}, {207, "4", 4},     {207, "0", 1}};
    for (const Case& c : cases) {
        dialog.Type(c.id, c.text);
        const auto* row = FindEditField(TestFilterDialog::EditFields(), c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_FLOAT_EQ(static_cast<float>(row->field.Get(dialog.model.m_Params)), static_cast<float>(c.stored))
            << c.id << " \"" << c.text << "\"";
    }
    dialog.window.checks[217] = true;
    dialog.Click(217);
    EXPECT_EQ(dialog.model.m_Params.invert, 1);
}

TEST(Dialog, EveryEditRestartsThePreviewWithTheEditedValues)
{
    Dialog dialog(Picture());
    dialog.Open();
    dialog.WaitForPreview();
    ASSERT_FALSE(dialog.runs.params.empty());
    dialog.Type(204, "40");
    dialog.WaitForPreview();
    EXPECT_EQ(dialog.runs.params.back().offset, 40.0f);
    dialog.Type(207, "3");
    dialog.WaitForPreview();
    EXPECT_EQ(dialog.runs.params.back().offset, 40.0f);
    EXPECT_EQ(dialog.runs.params.back().steps, 3);
}

TEST(Dialog, ButtonsEndWithTheirOutcomesAndLeaveTheChosenValues)
{
    for (const auto& [id, outcome] : {std::pair{control::kOk, 2}, std::pair{control::kCancel, 0}}) {
        Dialog dialog(Picture());
        dialog.Open();
        dialog.Type(204, "30");
        dialog.Click(id);
        EXPECT_TRUE(dialog.window.ended) << id;
        EXPECT_EQ(dialog.window.result, outcome) << id;
        EXPECT_EQ(dialog.state.m_iOutcome, outcome) << id;
        EXPECT_EQ(dialog.model.m_PreviewParams.offset, 30.0f) << id;
    }
}

// Timer ticks until the Auto button reads its label again (the suggestion has ended).
void WaitForSuggestion(Dialog& dialog)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dialog.window.texts[control::kAuto] != kAutoLabel) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the suggestion did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        dialog.Deliver(DialogMessage::Timer(kTimerId));
    }
}

TEST(DialogAuto, FillsTheFieldsWithTheSuggestionAndRestartsThePreview)
{
    testfilter::SuggestionScript script; // outlives the dialog, whose suggestion refers to it
    Dialog dialog(Picture());
    script.result.offset = 21;
    script.result.steps = 4;
    script.result.invert = 1;
    dialog.state.m_MakeSuggestion = [&script] { return std::make_unique<testfilter::ScriptedSuggestion>(script); };
    dialog.model.m_PreviewSettings.threads = 5; // as the start flow hands it over
    dialog.Open();
    dialog.WaitForPreview();
    dialog.Click(control::kAuto);
    EXPECT_EQ(dialog.window.texts[control::kAuto], kAutoStopLabel);
    EXPECT_TRUE(dialog.window.visible[control::kProgress]);
    WaitForSuggestion(dialog);

    EXPECT_EQ(script.started, 1);
    EXPECT_EQ(script.width, 24);
    EXPECT_EQ(script.height, 18);
    EXPECT_EQ(script.threads, 5) << "the dialog's thread setting bounds the suggestion's runs";
    EXPECT_EQ(dialog.window.texts[204], "21");
    EXPECT_EQ(dialog.window.texts[207], "4");
    EXPECT_TRUE(dialog.window.checks[217]);
    EXPECT_EQ(dialog.model.m_Params.value_scale, 1.0f) << "the preview's 8-bit scale stays";
    dialog.WaitForPreview();
    EXPECT_EQ(dialog.runs.params.back().offset, 21.0f);
    EXPECT_EQ(dialog.runs.params.back().steps, 4);
    EXPECT_TRUE(dialog.window.boxes.empty());
    // A value typed afterwards is the user's.
    dialog.Type(204, "-7");
    EXPECT_EQ(dialog.model.m_Params.offset, -7.0f);
}

TEST(DialogAuto, ASecondClickStopsItAndAFailureIsShown)
{
    {
        testfilter::SuggestionScript script;
        Dialog dialog(Picture());
        script.pollsToEnd = -1; // never ends on its own
        dialog.state.m_MakeSuggestion = [&script] { return std::make_unique<testfilter::ScriptedSuggestion>(script); };
        dialog.Open();
        const testfilter::Params before = dialog.model.m_Params;
        dialog.Click(control::kAuto);
        dialog.Click(control::kAuto);
        EXPECT_EQ(script.stopped, 1);
        EXPECT_EQ(dialog.window.texts[control::kAuto], kAutoLabel);
        EXPECT_EQ(dialog.model.m_Params.offset, before.offset);
        EXPECT_TRUE(dialog.window.boxes.empty());
    }
    {
        testfilter::SuggestionScript script;
        Dialog dialog(Picture());
        script.error = "Settings refinement: no worker";
        dialog.state.m_MakeSuggestion = [&script] { return std::make_unique<testfilter::ScriptedSuggestion>(script); };
        dialog.Open();
        dialog.Click(control::kAuto);
        WaitForSuggestion(dialog);
        ASSERT_EQ(dialog.window.boxes.size(), 1u);
        EXPECT_EQ(dialog.window.boxes[0].first, script.error);
        EXPECT_EQ(dialog.window.boxes[0].second, "Testfilter");
        EXPECT_EQ(dialog.model.m_Params.offset, 0.0f);
    }
    {
        // Closing the dialog stops a suggestion that still runs.
        testfilter::SuggestionScript script;
        Dialog dialog(Picture());
        script.pollsToEnd = -1;
        dialog.state.m_MakeSuggestion = [&script] { return std::make_unique<testfilter::ScriptedSuggestion>(script); };
        dialog.Open();
        dialog.Click(control::kAuto);
        dialog.Click(control::kCancel);
        EXPECT_TRUE(dialog.window.ended);
        EXPECT_EQ(script.stopped, 1);
    }
}

} // namespace
