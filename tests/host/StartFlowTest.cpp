// The shared start flow with the tests' own filter (no engine): which dialog outcome remembers,
// records and filters what, the values the final run gets, and the suggestion key: the settings
// suggested from the host's image under the progress view, the descriptor's own keys over them,
// and a record without the key that replays exactly what ran.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "support/TestFilter.h"
#include "tests/host/FakeFilterDialog.h"
#include "tests/host/FakeHost.h"
#include "tests/host/RecordingMessageBox.h"

using testfilter::Block;

namespace {

// Polls the task to its end, or cancels after cancelAfter polls (−1: never); notes the captions.
class FakeProgress : public ProgressView {
public:
    FakeProgress(int cancelAfter, std::vector<std::string>* captions)
        : m_iCancelAfter(cancelAfter), m_pCaptions(captions)
    {
    }
    bool Run(ProgressTask& task, const char* caption) override
    {
        m_pCaptions->push_back(caption);
        task.Start();
        for (int polls = 0;; ++polls) {
            if (polls == m_iCancelAfter)
                return false;
            float progress = 0;
            if (task.Poll(progress))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    int m_iCancelAfter;
    std::vector<std::string>* m_pCaptions;
};

struct FlowRun {
    int16_t result = 99;
    int dialogCalls = 0;
    testfilter::RunLog runs;           // the final runs
    testfilter::Params shown{};        // what the dialog opened with
    std::vector<std::string> captions; // of the progress views
};

FlowRun RunFlow(FakeHost& host, testfilter::SuggestionScript& script, int dialogOutcome = kDialogFilter,
                int cancelAfter = -1, std::function<void(Block&)> change = {})
{
    FlowRun run;
    PluginStartFlow<testfilter::FlowTraits> flow(
        std::make_unique<FakeFilterDialog<Block>>(
            dialogOutcome,
            [&run, change](Block& b) {
                run.shown = b.params;
                if (change)
                    change(b);
            },
            &run.dialogCalls),
        std::make_unique<FakeProgress>(cancelAfter, &run.captions),
        [&run] { return std::make_unique<testfilter::OffsetRun>(&run.runs); },
        [&script] { return std::make_unique<testfilter::ScriptedSuggestion>(script); });
    intptr_t data = 0;
    RunPluginMain(flow, filterSelectorStart, &host.Record(), &data, &run.result);
    return run;
}

FakeHost::Options Small()
{
    FakeHost::Options o;
    o.width = 40;
    o.height = 30;
    o.planes = 3;
    return o;
}

// The pointer is tested first, so a host without an output buffer answers false; true means that
// an output exists and equals the source.
bool OutputIsSource(const FakeHost& host) { return host.m_pOutput && *host.m_pOutput == host.m_Source; }

TEST(StartFlow, EachDialogOutcomeRemembersRecordsAndFiltersWhatItShould)
{
    struct Case {
        int outcome;
        int16_t result;
        bool remembers, records, filters;
    };
    const Case cases[] = {
        {kDialogFilter, noErr, true, true, true},
        {kDialogStore, noErr, true, true, false},
        {kDialogCancelled, userCanceledErr, false, false, false},
        {7, userCanceledErr, false, false, false},
    };
    for (const Case& c : cases) {
        FakeHost host(Small());
        host.Scripting().playInfo = plugInDialogDisplay;
        testfilter::SuggestionScript script;
        const FlowRun run = RunFlow(host, script, c.outcome, -1, [](Block& b) { b.params.offset = 20; });
        EXPECT_EQ(run.result, c.result) << c.outcome;
        EXPECT_EQ(run.dialogCalls, 1);
        EXPECT_EQ(host.m_Registry.count(testfilter::kUuid), c.remembers ? 1u : 0u) << c.outcome;
        if (c.remembers) {
            EXPECT_DOUBLE_EQ(host.m_Registry[testfilter::kUuid].Find(FourCC("offS"))->number, 20);
        }
        ASSERT_EQ(host.Recorded() != nullptr, c.records) << c.outcome;
        if (c.records) {
            EXPECT_EQ(host.Recorded()->Keys(), (std::vector<DescriptorKeyID>{FourCC("offS"), FourCC("invT")}));
        }
        EXPECT_EQ(run.runs.params.size(), c.filters ? 1u : 0u) << c.outcome;
        EXPECT_EQ(OutputIsSource(host), !c.filters) << c.outcome;
        EXPECT_EQ(script.started, 0);
    }
}

TEST(StartFlow, ReplayWithoutTheDialogRunsTheDescriptorsValuesAndRemembersNothing)
{
    for (const int16_t playInfo : {int16_t{plugInDialogDontDisplay}, int16_t{plugInDialogSilent}}) {
        FakeHost host(Small());
        host.Scripting().playInfo = playInfo;
        host.m_Registry[testfilter::kUuid] = FakeDescriptor{{Integer(FourCC("stpS"), 7), Integer(FourCC("thrD"), 2)}};
        host.SetDescriptor(FakeDescriptor{{UnitFloat(FourCC("offS"), unitPixels, 12)}});
        testfilter::SuggestionScript script;
        const FlowRun run = RunFlow(host, script);
        EXPECT_EQ(run.result, noErr) << playInfo;
        EXPECT_EQ(run.dialogCalls, 0);
        ASSERT_EQ(run.runs.params.size(), 1u);
        EXPECT_EQ(run.runs.params[0].offset, 12.0f);
        EXPECT_EQ(run.runs.params[0].steps, 1) << "a descriptor with keys starts from the defaults";
        EXPECT_EQ(run.runs.settings[0].threads, 2) << "the settings stay remembered";
        EXPECT_EQ(run.captions, std::vector<std::string>{"Testing..."});
        EXPECT_EQ(host.m_Registry[testfilter::kUuid].Find(FourCC("offS")), nullptr);
        EXPECT_FALSE(OutputIsSource(host));
    }
}

testfilter::Params Suggested()
{
    testfilter::Params p = testfilter::DefaultParams();
    p.offset = 33.5f;
    p.steps = 3;
    p.share = 0.4f; // carried as 40 percent, read back as 0.39999998
    return p;
}

// The suggestion key: the settings suggested from the host's image, with the progress view, before
// the run; the keys the descriptor names keep its values; the record holds the values used and not
// the key, and replays exactly what ran without suggesting again.
TEST(StartFlow, SuggestionKeySuggestsTheSettingsFromTheImage)
{
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDontDisplay;
    host.m_Registry[testfilter::kUuid] = FakeDescriptor{{Integer(FourCC("thrD"), 3)}};
    host.SetDescriptor(FakeDescriptor{{BooleanEntry(testfilter::kSuggestKey, true), Integer(FourCC("stpS"), 2)}});
    testfilter::SuggestionScript script;
    script.result = Suggested();
    const FlowRun run = RunFlow(host, script);

    ASSERT_EQ(run.result, noErr);
    EXPECT_EQ(run.dialogCalls, 0);
    EXPECT_EQ(script.started, 1);
    EXPECT_EQ(script.width, 40);
    EXPECT_EQ(script.height, 30);
    EXPECT_EQ(script.colourPlanes, 3);
    EXPECT_EQ(script.threads, 3); // the remembered thread setting
    EXPECT_EQ(run.captions, (std::vector<std::string>{kSuggestionCaption, "Testing..."}));
    ASSERT_EQ(run.runs.params.size(), 1u);
    const testfilter::Params used = run.runs.params[0];
    EXPECT_EQ(used.offset, 33.5f);
    EXPECT_EQ(used.steps, 2); // the descriptor's own key
    EXPECT_EQ(used.share, std::nextafter(0.4f, 0.0f));
    EXPECT_TRUE(host.m_Registry[testfilter::kUuid].Find(FourCC("offS")) == nullptr);

    ASSERT_NE(host.Recorded(), nullptr);
    const FakeDescriptor recorded = *host.Recorded();
    EXPECT_EQ(recorded.Keys(),
              (std::vector<DescriptorKeyID>{FourCC("offS"), FourCC("shrE"), FourCC("stpS"), FourCC("invT")}));
    FakeHost replay(Small());
    replay.Scripting().playInfo = plugInDialogDontDisplay;
    replay.SetDescriptor(recorded);
    testfilter::SuggestionScript unused;
    const FlowRun again = RunFlow(replay, unused);
    ASSERT_EQ(again.runs.params.size(), 1u);
    EXPECT_EQ(unused.started, 0);
    for (const ParameterInfo<testfilter::Params>& row : testfilter::kParameterTable)
        EXPECT_EQ(row.Get(again.runs.params[0]), row.Get(used)) << row.name;
}

// Off, the key changes nothing; with the dialog, the dialog opens with the suggestion.
TEST(StartFlow, SuggestionKeyOffOrWithTheDialog)
{
    struct Case {
        bool suggest;
        int16_t playInfo;
        float offset; // run with
        int dialogCalls;
    };
    const Case cases[] = {
        {false, plugInDialogDontDisplay, 0.0f, 0},
        {true, plugInDialogDisplay, 33.5f, 1},
    };
    for (const Case& c : cases) {
        FakeHost host(Small());
        host.Scripting().playInfo = c.playInfo;
        host.SetDescriptor(FakeDescriptor{{BooleanEntry(testfilter::kSuggestKey, c.suggest)}});
        testfilter::SuggestionScript script;
        script.result = Suggested();
        const FlowRun run = RunFlow(host, script);
        ASSERT_EQ(run.result, noErr) << c.suggest;
        EXPECT_EQ(script.started, c.suggest ? 1 : 0);
        EXPECT_EQ(run.dialogCalls, c.dialogCalls);
        if (c.dialogCalls > 0) {
            EXPECT_EQ(run.shown.offset, c.offset);
        }
        ASSERT_EQ(run.runs.params.size(), 1u);
        EXPECT_EQ(run.runs.params[0].offset, c.offset);
    }
}

// A failed suggestion is shown and cancels, a cancelled one is stopped; neither filters nor
// records.
TEST(StartFlow, FailedOrCancelledSuggestionFiltersNothing)
{
    struct Case {
        const char* error;
        int cancelAfter;
        size_t boxes;
        int stopped;
    };
    const Case cases[] = {{"Noise estimate: too small", -1, 1, 0}, {"", 1, 0, 1}};
    for (const Case& c : cases) {
        MessageBoxCapture boxes;
        FakeHost host(Small());
        host.Scripting().playInfo = plugInDialogDontDisplay;
        host.SetDescriptor(FakeDescriptor{{BooleanEntry(testfilter::kSuggestKey, true)}});
        testfilter::SuggestionScript script;
        script.error = c.error;
        script.pollsToEnd = 3;
        const FlowRun run = RunFlow(host, script, kDialogFilter, c.cancelAfter);
        EXPECT_EQ(run.result, userCanceledErr) << c.error;
        EXPECT_EQ(script.stopped, c.stopped);
        EXPECT_TRUE(run.runs.params.empty());
        EXPECT_EQ(host.Recorded(), nullptr);
        EXPECT_TRUE(OutputIsSource(host));
        ASSERT_EQ(boxes.Boxes().size(), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.error);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Testfilter");
        }
    }
}

} // namespace
