// The entry as the host calls it: the selector table, the continue selector's rectangles, the
// error mapping of the start selector, the debug console check, the crash handler scoped to the
// call, and the plug-in files' single export.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "FakeHost.h"
#include "RecordingMessageBox.h"
#include "common/Diagnostics.h"
#include "common/Exception.h"
#include "host/ExceptionSPErr.h"
#include "host/FilterPlugin.h"
#include "host/PhotoshopErrorException.h"

namespace {

// Calls the plug-in entry in two ways: RunPluginMain with a stub in this process, and PluginMain
// looked up in the two built plug-in files. The stub's start hook lets a test throw, raise a
// signal or look at the record at the moment a real filter would run. What the entry did is then
// read from the result code, the fake host's record, the captured message boxes and the diagnostic
// log. Diagnostics, signal handlers and the alternate signal stack belong to the whole process, so
// tests that change them put them back.
class StubPlugin : public FilterPlugin {
public:
    const char* Product() const override { return "Calmora"; }
    std::string AboutText() const override { return "about text"; }
    void FilterStart(FilterRecord& record) override
    {
        // Counted before the hook runs, so a start that throws is counted too.
        ++m_iStarts;
        if (m_Start)
            m_Start(record);
    }
    // Left empty, FilterStart simply returns; whatever the hook throws passes through FilterStart
    // to RunPluginMain.
    std::function<void(FilterRecord&)> m_Start;
    int m_iStarts = 0;
};

// Bytes of the record other than the 32-bit flag are compared through a copy of the block.
bool SameRecord(const FilterRecord& a, const FilterRecord& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// The About selector is absent from the list because it receives an AboutRecord and leaves the
// result alone.
TEST(PluginMainTest, SelectorsOtherThanStartAndContinueChangeOnlyTheCoordinateFlag)
{
    for (const int selector : {1, 2, 5, 42, -1}) {
        for (const bool big : {false, true}) {
            FakeHost::Options o;
            o.bigDocument = big;
            FakeHost host(o);
            const FilterRecord before = host.Record();
            const BigDocumentStruct bigBefore = host.Big();
            StubPlugin plugin;
            // Preset to a value that is not noErr, so the check passes only if the entry really
            // writes the result.
            int16_t result = 99;
            intptr_t data = 0;
            RunPluginMain(plugin, static_cast<int16_t>(selector), &host.Record(), &data, &result);
            EXPECT_EQ(result, noErr) << selector;
            EXPECT_EQ(plugin.m_iStarts, 0);
            EXPECT_TRUE(SameRecord(host.Record(), before)) << selector;
            if (big) {
                EXPECT_EQ(host.Big().PluginUsing32BitCoordinates, 1);
                // The expected block is the old one with just the flag changed, so a change to any
                // other field fails the comparison. The record holds only a pointer to this block,
                // which is why it needs its own check.
                BigDocumentStruct expected = bigBefore;
                expected.PluginUsing32BitCoordinates = 1;
                EXPECT_EQ(std::memcmp(&host.Big(), &expected, sizeof(expected)), 0);
            }
        }
    }
}

TEST(PluginMainTest, AboutShowsTheBoxAndLeavesTheResult)
{
    MessageBoxCapture boxes;
    FakeHost host({});
    StubPlugin plugin;
    int16_t result = 1234;
    intptr_t data = 0;
    // About passes its own record type through the same untyped pointer, so the entry has to look
    // at the selector before it treats the pointer as a FilterRecord.
    RunPluginMain(plugin, filterSelectorAbout, &host.About(), &data, &result);
    EXPECT_EQ(result, 1234);
    // A fatal assertion, since the next lines index the first box and must not run on an empty
    // list.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "about text");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Calmora");
}

TEST(PluginMainTest, ContinueEmptiesTheRectanglesInTheFieldsInUse)
{
    for (const bool big : {false, true}) {
        FakeHost::Options o;
        o.bigDocument = big;
        FakeHost host(o);
        FilterRecord& r = host.Record();
        r.outRect = r.maskRect = r.inRect = {1, 2, 3, 4};
        host.Big().outRect32 = host.Big().maskRect32 = host.Big().inRect32 = {1, 2, 3, 4};
        StubPlugin plugin;
        int16_t result = 99;
        intptr_t data = 0;
        RunPluginMain(plugin, filterSelectorContinue, &r, &data, &result);
        EXPECT_EQ(result, noErr);
        const VRect empty{0, 0, 0, 0};
        const Rect emptySmall{0, 0, 0, 0};
        const Rect untouchedSmall{1, 2, 3, 4};
        const VRect untouched{1, 2, 3, 4};
        for (const Rect* rect : {&r.inRect, &r.outRect, &r.maskRect})
            EXPECT_EQ(std::memcmp(rect, big ? &untouchedSmall : &emptySmall, sizeof(Rect)), 0) << big;
        for (const VRect* rect : {&host.Big().inRect32, &host.Big().outRect32, &host.Big().maskRect32})
            EXPECT_EQ(std::memcmp(rect, big ? &empty : &untouched, sizeof(VRect)), 0) << big;
    }
}

// A host code passes through unchanged and memory exhaustion becomes memFullErr, both without a
// box. Every other exception, even a thrown int, shows its text once and returns userCanceledErr.
TEST(PluginMainTest, StartSelectorMapsEachFailureToAHostCode)
{
    const struct {
        const char* name;
        std::function<void(FilterRecord&)> start;
        int16_t result;
        const char* box; // null: no message box
        // True only for the normal return: the log line is written when FilterStart comes back,
        // and must be missing when it throws.
        bool shutdownLine;
    } cases[] = {
        {"normal return", [](FilterRecord&) {}, noErr, nullptr, true},
        {"out of memory", [](FilterRecord&) { throw std::bad_alloc(); }, memFullErr, nullptr, false},
        {"host code", [](FilterRecord&) { throw PhotoshopErrorException(-30); }, -30, nullptr, false},
        {"cancel", [](FilterRecord&) { throw PhotoshopErrorException(userCanceledErr); }, userCanceledErr, nullptr,
         false},
        {"error text", [](FilterRecord&) { throw Exception("worker failed"); }, userCanceledErr, "worker failed",
         false},
        {"suite error", [](FilterRecord&) { throw ExceptionSPErr("m_RegistryProcs->Get", -5); }, userCanceledErr,
         "m_RegistryProcs->Get: -5", false},
        {"standard library", [](FilterRecord&) { throw std::out_of_range("vector index"); }, userCanceledErr,
         "vector index", false},
        {"non-standard object", [](FilterRecord&) { throw 7; }, userCanceledErr, "Unknown exception", false},
    };
    for (const auto& c : cases) {
        MessageBoxCapture boxes;
        std::string log;
        // Sink, log and box capture are new for each case, so nothing reported by one failure can
        // satisfy the check of the next.
        SetDiagnosticSink([&](std::string_view line) { log += line; });
        FakeHost host({});
        StubPlugin plugin;
        plugin.m_Start = c.start;
        int16_t result = 99;
        intptr_t data = 0;
        RunPluginMain(plugin, filterSelectorStart, &host.Record(), &data, &result);
        // Removed before the log it refers to is destroyed at the end of this round.
        SetDiagnosticSink({});
        EXPECT_EQ(result, c.result) << c.name;
        if (c.box == nullptr) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Calmora");
        }
        EXPECT_EQ(log.find("UI shutdown\n") != std::string::npos, c.shutdownLine) << c.name << ": " << log;
    }
}

TEST(PluginMainTest, StartSeesThirtyTwoBitCoordinatesSwitchedOn)
{
    FakeHost::Options o;
    o.bigDocument = true;
    FakeHost host(o);
    StubPlugin plugin;
    // Neither 0 nor 1, so a start hook that never ran cannot pass for either state of the flag.
    int flag = -1;
    plugin.m_Start = [&](FilterRecord& r) { flag = r.bigDocumentData->PluginUsing32BitCoordinates; };
    int16_t result = 99;
    // The data pointer is null here; the start selector has to work without it.
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    EXPECT_EQ(flag, 1);
}

TEST(PluginMainTest, DebugConsoleOpensForTheLeftKeysOverTheForegroundWindowOnly)
{
    const struct {
        const char* name;
        std::set<int32_t> keys;
        bool foreground;
        bool opens;
        bool questions = true; // the host offers the platform questions suite
        bool basicSuite = true;
    } cases[] = {
        {"left keys", {platformKeyLeftControl, platformKeyLeftShift}, true, true},
        {"right keys", {platformKeyRightControl, platformKeyRightShift}, true, false},
        {"left Ctrl only", {platformKeyLeftControl, platformKeyRightShift}, true, false},
        {"background", {platformKeyLeftControl, platformKeyLeftShift}, false, false},
        {"nothing held", {}, true, false},
        {"a host without the questions", {platformKeyLeftControl, platformKeyLeftShift}, true, false, false},
        {"a host without a basic suite", {platformKeyLeftControl, platformKeyLeftShift}, true, false, true, false},
    };
    for (const auto& c : cases) {
        for (const int16_t selector : {filterSelectorParameters, filterSelectorAbout}) {
            MessageBoxCapture boxes;
            EnableDiagnostics(false);
            FakeHost::Options o;
            o.basicSuite = c.basicSuite;
            FakeHost host(o);
            host.m_bPlatformQuestions = c.questions;
            host.m_KeysDown = c.keys;
            host.m_bForeground = c.foreground;
            StubPlugin plugin;
            int16_t result = 0;
            void* record = selector == filterSelectorAbout ? static_cast<void*>(&host.About()) : &host.Record();
            RunPluginMain(plugin, selector, record, nullptr, &result);
            EXPECT_EQ(DiagnosticsEnabled(), c.opens) << c.name << ", selector " << selector;
            EXPECT_EQ(host.m_iSuitesHeld, 0) << c.name;
        }
    }
    EnableDiagnostics(false);
}

// A null new action makes sigaction report the current one without changing it.
struct sigaction CurrentAction(int signal)
{
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action;
}

// Never meant to run; its address serves as a marker that the host's handler is in place.
extern "C" void HostsOwnHandler(int) {}

TEST(PluginMainTest, CrashHandlerIsInstalledForTheCallOnly)
{
    struct sigaction mine {};
    mine.sa_handler = HostsOwnHandler;
    sigemptyset(&mine.sa_mask);
    // Holds what the test process had installed before, to be put back at the end of the test.
    struct sigaction saved[5];
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int i = 0; i < 5; ++i)
        sigaction(signals[i], &mine, &saved[i]);
    // Static, so the memory stays valid for as long as the system may have it registered as the
    // signal stack.
    alignas(16) static char hostStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = hostStack;
    stack.ss_size = sizeof(hostStack);
    stack_t savedStack{};
    sigaltstack(&stack, &savedStack);

    FakeHost host({});
    StubPlugin plugin;
    bool installedDuringCall = false;
    // Read from inside FilterStart, the only moment at which the plug-in's handler should be seen
    // in place of the host's.
    plugin.m_Start = [&](FilterRecord&) { installedDuringCall = CurrentAction(SIGSEGV).sa_handler != HostsOwnHandler; };
    int16_t result = 0;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    EXPECT_TRUE(installedDuringCall);
    // All five signals are checked, not just SIGSEGV, since each has a disposition of its own that
    // must be returned.
    for (int s : signals)
        EXPECT_EQ(CurrentAction(s).sa_handler, HostsOwnHandler) << s;
    stack_t now{};
    sigaltstack(nullptr, &now);
    // The same address shows that the host's alternate stack is registered again after the call;
    // handlers and stack are separate settings and both must come back.
    EXPECT_EQ(now.ss_sp, hostStack);

    // Undoes the test's own setup, so later tests, including the crash test, start from the
    // original handlers.
    for (int i = 0; i < 5; ++i)
        sigaction(signals[i], &saved[i], nullptr);
    sigaltstack(&savedStack, nullptr);
}

// A crash inside the call is reported under the plug-in's name and ends the process by the
// signal, never as a success.
void CrashInsideTheCall()
{
    // Set before the call so that code reading TMPDIR during the crash finds the test directory.
    // It runs in the death test's child process, so the parent's environment stays as it was.
    setenv("TMPDIR", testing::TempDir().c_str(), 1);
    FakeHost host({});
    StubPlugin plugin;
    // raise delivers the signal to the calling thread before it returns, so the handler runs while
    // the plug-in call is still active.
    plugin.m_Start = [](FilterRecord&) { raise(SIGSEGV); };
    int16_t result = 0;
    RunPluginMain(plugin, filterSelectorStart, &host.Record(), nullptr, &result);
    // Reached only if the crash was swallowed. The child then exits with 0, which KilledBySignal
    // rejects.
    _exit(0);
}

TEST(PluginMainDeathTest, CrashEndsTheProcessByTheSignalAndNamesTheDump)
{
    // This style starts the test binary anew for the child instead of continuing from a fork of
    // the present state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two things must hold: the child dies from SIGSEGV itself, not through an exit code, and its
    // standard error matches the pattern, where the name comes from Product().
    EXPECT_EXIT(CrashInsideTheCall(), testing::KilledBySignal(SIGSEGV),
                "Calmora has crashed.*The crash dump is in the folder .*/Calmora\\.");
}

// Returns the defined dynamic symbols, each followed by a space. If nm cannot be started the
// result is empty, which fails the comparison rather than passing unnoticed.
std::string Exported(const char* path)
{
    std::string command = std::string("nm -D --defined-only ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        // "address type name": keep code and data symbols.
        char type = 0;
        char name[400] = "";
        // The skipped address does not count towards the 2 conversions. A line such as "1120 T
        // PluginMain" gives type T and adds "PluginMain "; the width 399 leaves room for the
        // terminator in the 400-byte name.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 &&
            (type == 'T' || type == 'D' || type == 'B' || type == 'R' || type == 'W' || type == 'V'))
            symbols += std::string(name) + " ";
    }
    pclose(pipe);
    return symbols;
}

using PluginMainFunction = void (*)(int16_t, void*, intptr_t*, int16_t*);

class PluginFileTest : public testing::TestWithParam<const char*> {};

// The trailing space comes from Exported. The whole string is compared, so one additional symbol,
// even a weak one, fails the test.
TEST_P(PluginFileTest, ExportsPluginMainAlone) { EXPECT_EQ(Exported(GetParam()), "PluginMain "); }

TEST_P(PluginFileTest, LeavesNoSignalHandlerBehindWhenUnloaded)
{
    // Taken before dlopen, so a handler installed while the file loads would be noticed as well.
    const struct sigaction before = CurrentAction(SIGSEGV);
    // Kept mapped after dlclose, as filterhost loads plug-ins: the toolkit libraries the plug-in
    // pulls in keep a few start-up allocations that the leak check would otherwise report as lost.
    void* library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    // The lookup uses the plain name, so the plug-in must export PluginMain with C linkage.
    auto entry = reinterpret_cast<PluginMainFunction>(dlsym(library, "PluginMain"));
    ASSERT_NE(entry, nullptr);
    FakeHost host({});
    int16_t result = 77;
    intptr_t data = 0;
    // The plug-in's own presenter prints the box to standard error and answers at once.
    entry(filterSelectorAbout, &host.About(), &data, &result);
    // About must leave the preset 77 alone, while the continue call below has to overwrite it with
    // noErr.
    EXPECT_EQ(result, 77);
    entry(filterSelectorContinue, &host.Record(), &data, &result);
    EXPECT_EQ(result, noErr);
    dlclose(library);
    // With RTLD_NODELETE the code is still mapped here, so a handler left behind would show as a
    // different address rather than a stale one.
    EXPECT_EQ(CurrentAction(SIGSEGV).sa_handler, before.sa_handler);
}

// The plug-in file as a host runs it: replay without a dialog, the worker found beside the file.
TEST_P(PluginFileTest, FiltersWhenReplayedWithoutADialog)
{
    void* library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<PluginMainFunction>(dlsym(library, "PluginMain"));
    ASSERT_NE(entry, nullptr);
    FakeHost::Options o;
    o.width = 48;
    o.height = 32;
    FakeHost host(o);
    // Must be set before the first selector, so that the whole sequence runs as a replay and does
    // not wait for input in a dialog.
    host.Scripting().playInfo = plugInDialogDontDisplay;
    intptr_t data = 0;
    int16_t result = 99;
    // The calls follow the host's order; parameters and prepare come before start, which does the
    // filtering.
    for (const int16_t selector :
         {int16_t{filterSelectorParameters}, int16_t{filterSelectorPrepare}, int16_t{filterSelectorStart}}) {
        // Preset again in each round, so a noErr left by the previous selector cannot hide one
        // that wrote nothing.
        result = 99;
        entry(selector, &host.Record(), &data, &result);
        EXPECT_EQ(result, noErr) << selector;
    }
    // Fatal, because the next line dereferences the buffer.
    ASSERT_NE(host.m_pOutput, nullptr);
    // The fake delivers the source pixels into this buffer and the filter writes its result there,
    // so a difference shows that the pixels were changed.
    EXPECT_NE(*host.m_pOutput, host.m_Source);
    // A replay also has to hand its parameters back, so a finished descriptor must exist.
    EXPECT_NE(host.Recorded(), nullptr);
    entry(filterSelectorContinue, &host.Record(), &data, &result);
    // The request for the 32-row image had set the bottom to 32; 0 shows that continue emptied it.
    // The document is not a big one, so the 16-bit field is the one to look at.
    EXPECT_EQ(host.Record().outRect.bottom, 0);
    entry(filterSelectorFinish, &host.Record(), &data, &result);
    EXPECT_EQ(result, noErr);
    // Left loaded: the engines' large-block keeper (empty between calls) lives as long as the
    // process, and unloading the file would orphan it.
}

// Test names may hold only letters, digits and underscores, so the path cannot serve as the suffix
// and is reduced to the plug-in's name.
INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginFileTest, testing::Values(CALMORA_PLUGIN_PATH, ACUTIX_PLUGIN_PATH),
                         [](const auto& p) {
                             return std::string(std::strstr(p.param, "Calmora") ? "Calmora" : "Acutix");
                         });

} // namespace
