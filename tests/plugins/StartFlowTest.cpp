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

#include "common/Diagnostics.h"
#include "common/LargeAllocation.h"
#include "plugins/PluginResourceValues.h"
#include "plugins/acutix/AcutixPlugin.h"
#include "plugins/calmora/CalmoraPlugin.h"
#include "tests/host/FakeFilterDialog.h"
#include "tests/host/FakeHost.h"
#include "tests/host/RecordingMessageBox.h"

using plist::FourCC;

namespace {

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
    AcutixPlugin plugin(std::make_unique<FakeFilterDialog<AcutixBlock>>(outcome, std::move(change), &run.dialogCalls),
                        std::make_unique<FakeProgress>(cancelAfter));
    intptr_t data = 0;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), &data, &run.result);
    return run;
}

Outcome RunCalmora(FakeHost& host, int outcome, std::function<void(CalmoraBlock&)> change = {},
                   std::string worker = CALMORA_WORKER_PATH)
{
    Outcome run;
    CalmoraPlugin plugin(std::make_unique<FakeFilterDialog<CalmoraBlock>>(outcome, std::move(change), &run.dialogCalls),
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
