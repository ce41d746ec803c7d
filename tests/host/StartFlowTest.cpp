// The start flow of both plug-ins through the entry, with a fake dialog behind the seam, a fake
// progress view and the in-memory host: which outcome remembers, records and filters what, the
// values the flow hands the runners, and every way out releasing the run before the host's buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "FakeHost.h"
#include "RecordingMessageBox.h"
#include "common/Diagnostics.h"
#include "common/LargeAllocation.h"
#include "plugins/PluginResourceValues.h"
#include "plugins/acutix/AcutixPlugin.h"
#include "plugins/calmora/CalmoraPlugin.h"

using plist::FourCC;

namespace {

template <class Block>
class FakeDialog : public FilterDialog<Block> {
public:
    FakeDialog(int outcome, std::function<void(Block&)> change, int* calls)
        : m_iOutcome(outcome), m_Change(std::move(change)), m_pCalls(calls)
    {
    }
    int Show(FilterDialogRequest<Block>& request) override
    {
        ++*m_pCalls;
        if (m_Change)
            m_Change(request.block);
        return m_iOutcome;
    }

private:
    int m_iOutcome;
    std::function<void(Block&)> m_Change;
    int* m_pCalls;
};

// Polls the task to its end, or cancels after cancelAfter polls (−1: never).
class FakeProgress : public ProgressView {
public:
    explicit FakeProgress(int cancelAfter = -1) : m_iCancelAfter(cancelAfter) {}
    bool Run(ProgressTask& task, const char*) override
    {
        task.Start();
        for (int polls = 0;; ++polls) {
            if (polls == m_iCancelAfter)
                return false;
            float progress = 0;
            if (task.Poll(progress))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    int m_iCancelAfter;
};

struct Outcome {
    int16_t result = 99;
    int dialogCalls = 0;
};

FakeHost::Options Small()
{
    FakeHost::Options o;
    o.width = 40;
    o.height = 30;
    o.planes = 3;
    return o;
}

bool OutputIsSource(const FakeHost& host) { return host.m_pOutput && *host.m_pOutput == host.m_Source; }

Outcome RunAcutix(FakeHost& host, int outcome, std::function<void(AcutixBlock&)> change = {}, int cancelAfter = -1)
{
    Outcome run;
    AcutixPlugin plugin(std::make_unique<FakeDialog<AcutixBlock>>(outcome, std::move(change), &run.dialogCalls),
                        std::make_unique<FakeProgress>(cancelAfter));
    intptr_t data = 0;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), &data, &run.result);
    return run;
}

Outcome RunCalmora(FakeHost& host, int outcome, std::function<void(CalmoraBlock&)> change = {},
                   std::string worker = CALMORA_WORKER_PATH)
{
    Outcome run;
    CalmoraPlugin plugin(std::make_unique<FakeDialog<CalmoraBlock>>(outcome, std::move(change), &run.dialogCalls),
                         std::make_unique<FakeProgress>(), std::move(worker));
    intptr_t data = 0;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), &data, &run.result);
    return run;
}

void StrongerSharpening(AcutixBlock& b) { b.params.amount_plus = 2.0f; }

TEST(StartFlowTest, FilterOutcomeRemembersRecordsAndFilters)
{
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDisplay;
    const Outcome run = RunAcutix(host, kDialogFilter, StrongerSharpening);
    EXPECT_EQ(run.result, noErr);
    EXPECT_EQ(run.dialogCalls, 1);
    ASSERT_EQ(host.m_Registry.count(kAcutixUuid), 1u);
    EXPECT_DOUBLE_EQ(host.m_Registry[kAcutixUuid].Find(FourCC("amtU"))->number, 2.0);
    ASSERT_NE(host.Recorded(), nullptr);
    EXPECT_EQ(host.Recorded()->Keys(), std::vector<DescriptorKeyID>{FourCC("amtU")});
    EXPECT_FALSE(OutputIsSource(host));
}

TEST(StartFlowTest, StoreOutcomeRemembersAndRecordsButLeavesTheSource)
{
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDisplay;
    const Outcome run = RunAcutix(host, kDialogStore, StrongerSharpening);
    EXPECT_EQ(run.result, noErr);
    EXPECT_DOUBLE_EQ(host.m_Registry[kAcutixUuid].Find(FourCC("amtU"))->number, 2.0);
    ASSERT_NE(host.Recorded(), nullptr);
    EXPECT_NE(host.Recorded()->Find(FourCC("amtU")), nullptr);
    EXPECT_TRUE(OutputIsSource(host));
}

TEST(StartFlowTest, CancelledDialogRemembersAndRecordsNothing)
{
    for (const int outcome : {int{kDialogCancelled}, 7}) {
        FakeHost host(Small());
        host.Scripting().playInfo = plugInDialogDisplay;
        const Outcome run = RunAcutix(host, outcome, StrongerSharpening);
        EXPECT_EQ(run.result, userCanceledErr) << outcome;
        EXPECT_TRUE(host.m_Registry.empty());
        EXPECT_EQ(host.Recorded(), nullptr);
        EXPECT_TRUE(OutputIsSource(host));
    }
}

TEST(StartFlowTest, ReplayWithoutDialogUsesTheDescriptorAndRemembersNothing)
{
    for (const int16_t playInfo : {int16_t{plugInDialogDontDisplay}, int16_t{plugInDialogSilent}}) {
        FakeHost host(Small());
        host.Scripting().playInfo = playInfo;
        host.SetDescriptor(FakeDescriptor{{UnitFloat(FourCC("amtU"), unitPixels, 1.5)}});
        const Outcome run = RunAcutix(host, kDialogCancelled);
        EXPECT_EQ(run.result, noErr) << playInfo;
        EXPECT_EQ(run.dialogCalls, 0);
        EXPECT_TRUE(host.m_Registry.empty());
        ASSERT_NE(host.Recorded(), nullptr);
        EXPECT_DOUBLE_EQ(host.Recorded()->Find(FourCC("amtU"))->number, 1.5);
        EXPECT_FALSE(OutputIsSource(host));
    }
}

TEST(StartFlowTest, HostWithoutScriptingShowsTheDialog)
{
    FakeHost::Options o = Small();
    o.scripting = false;
    FakeHost host(o);
    const Outcome run = RunAcutix(host, kDialogStore);
    EXPECT_EQ(run.result, noErr);
    EXPECT_EQ(run.dialogCalls, 1);
    EXPECT_EQ(host.m_Registry.count(kAcutixUuid), 1u);
}

TEST(StartFlowTest, RememberedValuesReachTheDialog)
{
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDisplay;
    AcutixBlock remembered = AcutixDefaults();
    remembered.params.radius = 9;
    remembered.settings.display = 1;
    WriteRememberedSettings(host.Record(), AcutixKeys(), remembered);
    float seenRadius = 0;
    int seenDisplay = -1;
    RunAcutix(host, kDialogCancelled, [&](AcutixBlock& b) {
        seenRadius = b.params.radius;
        seenDisplay = b.settings.display;
    });
    EXPECT_FLOAT_EQ(seenRadius, 9);
    EXPECT_EQ(seenDisplay, 1);
}

class ThrowingDialog : public FilterDialog<AcutixBlock> {
public:
    int Show(FilterDialogRequest<AcutixBlock>&) override { throw std::runtime_error(std::string(1500, 'x')); }
};

TEST(StartFlowTest, HostsThatLeaveOutAnOptionalPartGetAResultOrAMessageNeverACrash)
{
    const struct {
        const char* name;
        std::function<void(FakeHost::Options&)> options;
        std::function<void(FakeHost&)> host;
        int16_t result;
        const char* box; // null: none
    } cases[] = {
        {"no basic suite", [](FakeHost::Options& o) { o.basicSuite = false; }, nullptr, noErr, nullptr},
        {"no 32-bit coordinates", [](FakeHost::Options& o) { o.bigDocument = false; }, nullptr, noErr, nullptr},
        {"32-bit coordinates", [](FakeHost::Options& o) { o.bigDocument = true; }, nullptr, noErr, nullptr},
        {"no descriptor parameters", [](FakeHost::Options& o) { o.scripting = false; }, nullptr, noErr, nullptr},
        {"no handle procedures", nullptr, [](FakeHost& h) { h.Record().handleProcs = nullptr; }, noErr, nullptr},
        {"no platform data", nullptr, [](FakeHost& h) { h.Record().platformData = nullptr; }, noErr, nullptr},
        {"no advanceState", nullptr, [](FakeHost& h) { h.Record().advanceState = nullptr; }, errPlugInHostInsufficient,
         nullptr},
        {"another action descriptor suite version", nullptr, [](FakeHost& h) { h.m_iActionDescriptorVersion = 2; },
         userCanceledErr, "AcquireSuite(df135115-c769-11d0-8079-00c04fd7ec47, 3): -1"},
    };
    for (const auto& c : cases) {
        MessageBoxCapture boxes;
        FakeHost::Options o = Small();
        if (c.options)
            c.options(o);
        FakeHost host(o);
        host.SetDescriptor(FakeDescriptor{{UnitFloat(FourCC("amtU"), unitPixels, 2)}});
        if (c.host)
            c.host(host);
        const Outcome run = RunAcutix(host, kDialogFilter);
        EXPECT_EQ(run.result, c.result) << c.name;
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), c.box ? 1u : 0u) << c.name;
        if (c.box) {
            EXPECT_EQ(shown[0].text, c.box) << c.name;
        }
        if (c.result == noErr) {
            EXPECT_FALSE(OutputIsSource(host)) << c.name;
        }
        EXPECT_EQ(host.m_iSuitesHeld, 0) << c.name;
        EXPECT_EQ(host.LiveActionDescriptors(), 0) << c.name;
    }
}

TEST(StartFlowTest, ExceptionInTheDialogIsShownAndCancels)
{
    MessageBoxCapture boxes;
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDisplay;
    AcutixPlugin plugin(std::make_unique<ThrowingDialog>(), std::make_unique<FakeProgress>());
    int16_t result = 99;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    EXPECT_EQ(result, userCanceledErr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, std::string(1023, 'x'));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Acutix");
    EXPECT_TRUE(host.m_Registry.empty());
}

TEST(StartFlowTest, NoDisplayDialogExplainsAndCancels)
{
    MessageBoxCapture boxes;
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDisplay;
    AcutixPlugin plugin(std::make_unique<NoDisplayFilterDialog<AcutixBlock>>(), std::make_unique<FakeProgress>());
    int16_t result = 99;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    EXPECT_EQ(result, userCanceledErr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("no display"), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_TRUE(OutputIsSource(host));
}

TEST(StartFlowTest, FailingAdvanceStateReturnsTheHostsCodeWithoutABox)
{
    MessageBoxCapture boxes;
    FakeHost host(Small());
    host.m_iAdvanceStateError = -50;
    const Outcome run = RunAcutix(host, kDialogFilter);
    EXPECT_EQ(run.result, -50);
    EXPECT_EQ(run.dialogCalls, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The host frees its buffer the moment the call returns: the cancelled run must have stopped
// writing into it by then (AddressSanitizer reports any late write).
TEST(StartFlowTest, CancelledAcutixRunHasEndedBeforeTheCallReturns)
{
    FakeHost::Options o;
    o.width = 1600;
    o.height = 1200;
    o.planes = 3;
    FakeHost host(o);
    const Outcome run = RunAcutix(host, kDialogCancelled, {}, 1);
    EXPECT_EQ(run.result, userCanceledErr);
    host.FreeOutput();
    // Give a stray thread the chance to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(StartFlowTest, WorkingMemoryGoesBackToTheHostWhenTheCallEnds)
{
    FakeHost::Options o;
    o.width = 1600;
    o.height = 1200;
    FakeHost host(o);
    ASSERT_EQ(RunAcutix(host, kDialogCancelled).result, noErr);
    EXPECT_EQ(KeptLargeBytes(), 0u);
}

// The same picture at 8 and 16 bits gives the same result when the flow sets the 16-bit value
// scale; Acutix's threshold and Calmora's smoothing both depend on the scale.
template <class Runner>
int WorstEightBitDifference(Runner run, FakeDescriptor descriptor)
{
    FakeHost::Options o8 = Small();
    FakeHost::Options o16 = Small();
    o16.depth = 16;
    FakeHost host8(o8);
    FakeHost host16(o16);
    for (FakeHost* h : {&host8, &host16}) {
        const FakeHost::Scope current(*h);
        h->SetDescriptor(descriptor);
        if (run(*h) != noErr)
            return 1000;
    }
    if (OutputIsSource(host8))
        return 2000;
    int worst = 0;
    for (int y = 0; y < o8.height; ++y)
        for (int x = 0; x < o8.width * o8.planes; ++x) {
            const int v8 = (*host8.m_pOutput)[static_cast<size_t>(y) * host8.m_iRowBytes + x];
            uint16_t v16 = 0;
            std::memcpy(&v16, &(*host16.m_pOutput)[static_cast<size_t>(y) * host16.m_iRowBytes + 2 * x], 2);
            worst = std::max(worst, std::abs(static_cast<int>(std::lround(v16 * 255.0 / 32768.0)) - v8));
        }
    return worst;
}

TEST(StartFlowTest, SixteenBitDocumentIsFilteredOnTheEightBitScale)
{
    EXPECT_LE(WorstEightBitDifference([](FakeHost& h) { return RunAcutix(h, kDialogCancelled).result; },
                                      FakeDescriptor{{UnitFloat(FourCC("Thsh"), unitPercent, 4),
                                                      UnitFloat(FourCC("amtU"), unitPixels, 3)}}),
              2);
    EXPECT_LE(WorstEightBitDifference([](FakeHost& h) { return RunCalmora(h, kDialogCancelled).result; },
                                      FakeDescriptor{
                                          {UnitFloat(FourCC("ampL"), unitPixels, 80), Integer(FourCC("thrD"), 2)}}),
              2);
}

TEST(StartFlowTest, AcutixHoldsItsHostCallLockAroundAdvanceState)
{
    FakeHost host(Small());
    AcutixPlugin plugin(std::make_unique<NoDisplayFilterDialog<AcutixBlock>>(), std::make_unique<FakeProgress>());
    bool heldElsewhere = false;
    host.m_OnAdvanceState = [&] {
        std::thread other([&] {
            heldElsewhere = !plugin.CallLock().try_lock();
            if (!heldElsewhere)
                plugin.CallLock().unlock();
        });
        other.join();
    };
    int16_t result = 99;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    EXPECT_EQ(result, noErr);
    EXPECT_TRUE(heldElsewhere);
}

TEST(StartFlowTest, DiagnosticLinesOfEachPlugin)
{
    std::string log;
    SetDiagnosticSink([&](std::string_view line) { log += line; });
    FakeHost acutix(Small());
    acutix.Scripting().playInfo = plugInDialogDisplay;
    RunAcutix(acutix, kDialogStore);
    EXPECT_EQ(log.find(": UI\n"), std::string::npos) << log;
    EXPECT_NE(log.find("UI shutdown\n"), std::string::npos) << log;
    log.clear();
    FakeHost failing(Small());
    failing.m_iAdvanceStateError = -1;
    RunAcutix(failing, kDialogStore);
    EXPECT_EQ(log.find("advanceState failed"), std::string::npos) << log;
    log.clear();
    FakeHost calmora(Small());
    calmora.Scripting().playInfo = plugInDialogDisplay;
    RunCalmora(calmora, kDialogStore);
    SetDiagnosticSink({});
    EXPECT_NE(log.find(": UI\n"), std::string::npos) << log;
}

TEST(StartFlowTest, CalmoraFiltersThroughTheWorker)
{
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDisplay;
    const Outcome run = RunCalmora(host, kDialogFilter, [](CalmoraBlock& b) {
        b.params.amplitude = 40;
        b.settings.threads = 2;
        b.settings.gpu = 0;
    });
    EXPECT_EQ(run.result, noErr);
    EXPECT_FALSE(OutputIsSource(host));
    EXPECT_DOUBLE_EQ(host.m_Registry[kCalmoraUuid].Find(FourCC("ampL"))->number, 40);
    EXPECT_EQ(host.m_Registry[kCalmoraUuid].Find(FourCC("thrD"))->integer, 2);
    ASSERT_NE(host.Recorded(), nullptr);
    EXPECT_EQ(host.Recorded()->Keys(), (std::vector<DescriptorKeyID>{FourCC("ampL"), FourCC("altA")}));
}

TEST(StartFlowTest, CalmoraWorkerFailureIsShownAndCancels)
{
    MessageBoxCapture boxes;
    FakeHost host(Small());
    const Outcome run = RunCalmora(host, kDialogFilter, {}, "/nonexistent/Calmora-helper.bin");
    EXPECT_EQ(run.result, userCanceledErr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(boxes.Boxes()[0].text.empty());
    EXPECT_EQ(boxes.Boxes()[0].caption, "Calmora");
    // The descriptor was written before the run.
    EXPECT_NE(host.Recorded(), nullptr);
}

} // namespace

namespace {

TEST(StartFlowTest, EmptyAndOnePixelImagesRunWithoutAnError)
{
    MessageBoxCapture boxes;
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{1, 1}, std::pair{1, 9}}) {
        FakeHost::Options o;
        o.width = width;
        o.height = height;
        FakeHost acutix(o);
        EXPECT_EQ(RunAcutix(acutix, kDialogCancelled).result, noErr) << width << "x" << height;
        FakeHost calmora(o);
        EXPECT_EQ(RunCalmora(calmora, kDialogCancelled).result, noErr) << width << "x" << height;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

namespace {

// A run that records what it was started with and ends at once, leaving the pixels alone.
class RecordingRun : public FilterRun<calmora::SmoothingParameters, calmora::PluginSettings> {
public:
    explicit RecordingRun(std::vector<calmora::SmoothingParameters>* started) : m_pStarted(started) {}
    void Start(const CImg&, const CImg&, const calmora::SmoothingParameters& params,
               const calmora::PluginSettings&) override
    {
        m_pStarted->push_back(params);
    }
    bool Poll(float&) override { return true; }
    bool TakeError(std::string&) override { return false; }
    void Stop() override {}
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks>) override {}

private:
    std::vector<calmora::SmoothingParameters>* m_pStarted;
};

// What the fake suggestion saw and is to answer.
struct SuggestionScript {
    calmora::SmoothingParameters result{};
    std::string error; // a failure's text instead of a result
    int pollsToEnd = 2;
    // Seen:
    int started = 0, stopped = 0;
    int width = 0, height = 0, colourPlanes = 0;
    int32_t threads = 0;
};

class FakeSuggestion : public SettingsSuggestion<calmora::SmoothingParameters> {
public:
    explicit FakeSuggestion(SuggestionScript& script) : m_Script(script) {}
    void Start(const CImg& image, const PlaneLayout& layout, int32_t threads) override
    {
        ++m_Script.started;
        m_Script.width = image.m_iWidth;
        m_Script.height = image.m_iHeight;
        m_Script.colourPlanes = layout.colourPlanes;
        m_Script.threads = threads;
    }
    bool Poll(float& progress) override
    {
        progress = 0.5f;
        return ++m_iPolls >= m_Script.pollsToEnd;
    }
    bool TakeResult(calmora::SmoothingParameters& params, std::string& error) override
    {
        error = m_Script.error;
        if (!error.empty())
            return false;
        params = m_Script.result;
        return true;
    }
    void Stop() override { ++m_Script.stopped; }

private:
    SuggestionScript& m_Script;
    int m_iPolls = 0;
};

struct SuggestedRun {
    Outcome outcome;
    std::vector<calmora::SmoothingParameters> started; // the final runs' parameters
    calmora::SmoothingParameters shown{};              // what the dialog opened with
};

SuggestedRun RunCalmoraFlow(FakeHost& host, SuggestionScript& script, int dialogOutcome = kDialogFilter,
                            int cancelAfter = -1)
{
    SuggestedRun run;
    PluginStartFlow<CalmoraTraits> flow(
        std::make_unique<FakeDialog<CalmoraBlock>>(
            dialogOutcome, [&run](CalmoraBlock& b) { run.shown = b.params; }, &run.outcome.dialogCalls),
        std::make_unique<FakeProgress>(cancelAfter), [&run] { return std::make_unique<RecordingRun>(&run.started); },
        [&script] { return std::make_unique<FakeSuggestion>(script); });
    intptr_t data = 0;
    RunPluginMain(flow, filterSelectorStart, &host.Record(), &data, &run.outcome.result);
    return run;
}

calmora::SmoothingParameters Suggested()
{
    calmora::SmoothingParameters p = CalmoraDefaults().params;
    p.amplitude = 123.5f;
    p.iterations = 3;
    p.sigma = 0.4f; // carried as 40 percent, read back as 0.39999998
    p.alpha = 0.36f;
    return p;
}

// The suggestion key makes the plug-in suggest the settings from the host's image before the run;
// the keys the descriptor names keep its values; the record holds the values used and not the
// key, in the form a replay reads back exactly as they ran.
TEST(StartFlowTest, SuggestionKeySuggestsTheSettingsFromTheImage)
{
    FakeHost host(Small());
    host.Scripting().playInfo = plugInDialogDontDisplay;
    host.m_Registry[kCalmoraUuid] = FakeDescriptor{
        {Integer(FourCC("thrD"), 3), UnitFloat(FourCC("ampL"), unitPixels, 9)}};
    host.SetDescriptor(FakeDescriptor{{BooleanEntry(kCalmoraSuggestKey, true), Integer(FourCC("iteR"), 2)}});
    SuggestionScript script;
    script.result = Suggested();
    const SuggestedRun run = RunCalmoraFlow(host, script);

    ASSERT_EQ(run.outcome.result, noErr);
    EXPECT_EQ(run.outcome.dialogCalls, 0);
    EXPECT_EQ(script.started, 1);
    EXPECT_EQ(script.width, 40);
    EXPECT_EQ(script.height, 30);
    EXPECT_EQ(script.colourPlanes, 3);
    EXPECT_EQ(script.threads, 3); // the remembered thread setting
    ASSERT_EQ(run.started.size(), 1u);
    const calmora::SmoothingParameters& used = run.started[0];
    EXPECT_EQ(used.amplitude, 123.5f);
    EXPECT_EQ(used.iterations, 2); // the descriptor's own key
    EXPECT_EQ(used.sigma, std::nextafter(0.4f, 0.0f));

    // Replayed, the record gives exactly the values used, without suggesting again.
    ASSERT_NE(host.Recorded(), nullptr);
    const FakeDescriptor recorded = *host.Recorded();
    EXPECT_EQ(recorded.Find(kCalmoraSuggestKey), nullptr);
    ASSERT_NE(recorded.Find(FourCC("ampL")), nullptr);
    EXPECT_DOUBLE_EQ(recorded.Find(FourCC("ampL"))->number, 123.5);
    EXPECT_EQ(recorded.Find(FourCC("iteR"))->integer, 2);
    FakeHost replay(Small());
    replay.Scripting().playInfo = plugInDialogDontDisplay;
    replay.SetDescriptor(recorded);
    SuggestionScript unused;
    const SuggestedRun again = RunCalmoraFlow(replay, unused);
    ASSERT_EQ(again.started.size(), 1u);
    EXPECT_EQ(unused.started, 0);
    for (const ParameterInfo<calmora::SmoothingParameters>& row : calmora::kSmoothingParameterTable)
        EXPECT_EQ(row.Get(again.started[0]), row.Get(used)) << row.name;
}

// Off, the key changes nothing; with the dialog, the dialog opens with the suggestion.
TEST(StartFlowTest, SuggestionKeyOffOrWithTheDialog)
{
    struct Case {
        bool suggest;
        int16_t playInfo;
        float amplitude; // run with
        int dialogCalls;
    };
    const Case cases[] = {
        {false, plugInDialogDontDisplay, CalmoraDefaults().params.amplitude, 0},
        {true, plugInDialogDisplay, 123.5f, 1},
    };
    for (const Case& c : cases) {
        FakeHost host(Small());
        host.Scripting().playInfo = c.playInfo;
        host.SetDescriptor(FakeDescriptor{{BooleanEntry(kCalmoraSuggestKey, c.suggest)}});
        SuggestionScript script;
        script.result = Suggested();
        const SuggestedRun run = RunCalmoraFlow(host, script);
        ASSERT_EQ(run.outcome.result, noErr) << c.suggest;
        EXPECT_EQ(script.started, c.suggest ? 1 : 0);
        EXPECT_EQ(run.outcome.dialogCalls, c.dialogCalls);
        if (c.dialogCalls > 0) {
            EXPECT_EQ(run.shown.amplitude, c.amplitude);
        }
        ASSERT_EQ(run.started.size(), 1u);
        EXPECT_EQ(run.started[0].amplitude, c.amplitude);
    }
}

// A failed suggestion is shown and cancels, a cancelled one stops it; neither filters nor records.
TEST(StartFlowTest, FailedOrCancelledSuggestionFiltersNothing)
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
        host.SetDescriptor(FakeDescriptor{{BooleanEntry(kCalmoraSuggestKey, true)}});
        SuggestionScript script;
        script.error = c.error;
        script.pollsToEnd = 3;
        const SuggestedRun run = RunCalmoraFlow(host, script, kDialogFilter, c.cancelAfter);
        EXPECT_EQ(run.outcome.result, userCanceledErr) << c.error;
        EXPECT_EQ(script.stopped, c.stopped);
        EXPECT_TRUE(run.started.empty());
        EXPECT_EQ(host.Recorded(), nullptr);
        EXPECT_TRUE(OutputIsSource(host));
        ASSERT_EQ(boxes.Boxes().size(), c.boxes);
        if (c.boxes > 0) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.error);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Calmora");
        }
    }
}

} // namespace
