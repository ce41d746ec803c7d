// The host's side of one plug-in call, against a scripted stand-in plug-in: the selector order,
// the continue loop and its bound, and what advanceState delivers or refuses.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "PngFixtures.h"
#include "filterhost/FilterCall.h"
#include "filterhost/HostScripting.h"
#include "filterhost/Registry.h"

namespace {

using filterhost::CallOutcome;
using filterhost::HostBuffer;

// What the stand-in does; a plain function pointer is all the host can call.
struct Script {
    // Every selector received, in order of arrival; the tests compare it with the sequence they
    // expect.
    std::vector<int> selectors;
    // Runs on the start selector and supplies its result. When empty, the result stays as the host
    // set it.
    std::function<OSErr(FilterRecord&)> start;
    // When true, the first continue empties the rectangles, which ends the host's loop. When false
    // they stay as requested and only the host's own bound stops it.
    bool emptyOnContinue = true;
    OSErr advanceResult = noErr;
};
// Points at the fixture's script between SetUp and TearDown. StandIn and RequestAll use it
// unchecked, so a call outside a FilterCallTest would dereference null.
Script* gScript = nullptr;

void StandIn(int16_t selector, void* record, intptr_t*, int16_t* result)
{
    auto& r = *static_cast<FilterRecord*>(record);
    gScript->selectors.push_back(selector);
    if (r.bigDocumentData)
        r.bigDocumentData->PluginUsing32BitCoordinates = 1;
    if (selector == filterSelectorStart && gScript->start)
        *result = gScript->start(r);
    if (selector == filterSelectorContinue && gScript->emptyOnContinue)
        r.bigDocumentData->outRect32 = r.bigDocumentData->maskRect32 = VRect{};
}

// The request a well-behaved plug-in makes at start.
OSErr RequestAll(FilterRecord& r)
{
    BigDocumentStruct& big = *r.bigDocumentData;
    big.outRect32 = big.maskRect32 = {0, 0, big.imageSize32.v, big.imageSize32.h};
    r.inLoPlane = r.outLoPlane = 0;
    r.inHiPlane = r.outHiPlane = static_cast<int16_t>(r.planes - 1);
    r.inputRate = r.maskRate = 0x10000;
    gScript->advanceResult = r.advanceState();
    return gScript->advanceResult;
}

HostBuffer Buffer(int w, int h, int planes)
{
    HostBuffer b;
    b.width = w;
    b.height = h;
    b.planes = planes;
    // The samples start out as zero, and the buffer owns them. For 5 x 3 with 4 planes a row takes
    // 20 bytes, the value the first test expects in outRowBytes.
    b.data = std::make_unique<uint8_t[]>(b.RowBytes() * size_t(h));
    return b;
}

class FilterCallTest : public testing::Test {
protected:
    void SetUp() override { gScript = &m_Script; }
    void TearDown() override { gScript = nullptr; }

    // Builds a new host side for each call and runs it to the end. The buffer and the selection
    // stay with the caller and must outlive the call.
    CallOutcome Call(HostBuffer& buffer, const filterhost::Selection* selection = nullptr)
    {
        filterhost::HostScripting scripting(nullptr);
        filterhost::FilterCall call(StandIn, scripting, buffer, selection, {});
        return call.Run();
    }
    Script m_Script;
};

TEST_F(FilterCallTest, SelectorsInAHostsOrderAndTheWholeDocumentDelivered)
{
    HostBuffer buffer = Buffer(5, 3, 4);
    filterhost::Selection selection;
    selection.width = 5;
    selection.height = 3;
    selection.data = std::make_unique<uint8_t[]>(15);
    selection.bounds = {1, 2, 3, 4};
    m_Script.start = [&](FilterRecord& r) {
        const OSErr e = RequestAll(r);
        EXPECT_EQ(static_cast<void*>(r.outData), buffer.data.get()); // a copy: the field is not 8-byte aligned
        EXPECT_EQ(r.outRowBytes, 20);
        EXPECT_EQ(static_cast<void*>(r.maskData), selection.data.get());
        EXPECT_EQ(r.maskRowBytes, 5);
        EXPECT_EQ(r.bigDocumentData->filterRect32.left, 2);
        EXPECT_EQ(r.inLayerPlanes + r.inNonLayerPlanes, 4); // no alpha: four colour planes
        return e;
    };
    const CallOutcome outcome = Call(buffer, &selection);
    EXPECT_EQ(outcome.result, noErr);
    EXPECT_EQ(m_Script.selectors, (std::vector<int>{1, 2, 3, 4, 5}));
}

// Whether the basic suite hands out both suites at the versions the plug-ins ask for.
bool OffersBothSuites(SPBasicSuite* basic)
{
    if (basic == nullptr)
        return false;
    const void* registry = nullptr;
    const void* actions = nullptr;
    const bool ok = basic->AcquireSuite(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1, &registry) ==
                        kSPNoError &&
                    basic->AcquireSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion3, &actions) ==
                        kSPNoError &&
                    static_cast<const PSDescriptorRegistryProcs*>(registry)->Erase != nullptr;
    if (registry)
        basic->ReleaseSuite(kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion1);
    if (actions)
        basic->ReleaseSuite(kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion3);
    return ok;
}

TEST_F(FilterCallTest, RecordOffersWhatAPluginReads)
{
    HostBuffer buffer = Buffer(5, 3, 4);
    filterhost::Registry registry(fixtures::TempFolder("record") + "/registry.json");
    filterhost::HostScripting scripting(&registry);
    m_Script.start = [&](FilterRecord& r) {
        EXPECT_EQ(r.imageSize.v, 3);
        EXPECT_EQ(r.imageSize.h, 5);
        EXPECT_EQ(r.bigDocumentData->imageSize32.v, 3);
        EXPECT_EQ(r.bigDocumentData->imageSize32.h, 5);
        EXPECT_EQ(r.filterRect.bottom, 3);
        EXPECT_EQ(r.depth, 8);
        EXPECT_EQ(r.filterCase, filterCaseFlatImageNoSelection);
        EXPECT_NE(static_cast<void*>(r.platformData), nullptr);
        const HandleProcs* handles = r.handleProcs;
        EXPECT_TRUE(handles && handles->handleProcsVersion == 1 && handles->numHandleProcs == 8 &&
                    handles->disposeProc);
        const PIDescriptorParameters* d = r.descriptorParameters;
        EXPECT_TRUE(d && d->readDescriptorProcs && d->readDescriptorProcs->numReadDescriptorProcs == 18);
        EXPECT_TRUE(d && d->writeDescriptorProcs && d->writeDescriptorProcs->numWriteDescriptorProcs == 16);
        EXPECT_TRUE(OffersBothSuites(r.sSPBasic));
        return RequestAll(r);
    };
    filterhost::FilterCall call(StandIn, scripting, buffer, nullptr, {});
    EXPECT_EQ(call.Run().result, noErr);
    EXPECT_EQ(scripting.OpenAcquisitions(), 0);
}

bool gAboutOffersSuites = false;

void AboutStandIn(int16_t selector, void* record, intptr_t*, int16_t*)
{
    if (selector == filterSelectorAbout)
        gAboutOffersSuites = OffersBothSuites(static_cast<AboutRecord*>(record)->sSPBasic);
}

TEST(FilterCallAbout, AboutRecordCarriesTheBasicSuite)
{
    filterhost::Registry registry(fixtures::TempFolder("about") + "/registry.json");
    filterhost::HostScripting scripting(&registry);
    filterhost::CallAbout(AboutStandIn, scripting, false);
    EXPECT_TRUE(gAboutOffersSuites);
}

TEST_F(FilterCallTest, ContinueLoopIsBoundedAndFinishStillCalled)
{
    HostBuffer buffer = Buffer(4, 4, 1);
    m_Script.start = RequestAll;
    m_Script.emptyOnContinue = false;
    const CallOutcome outcome = Call(buffer);
    EXPECT_NE(outcome.result, noErr);
    EXPECT_FALSE(outcome.hostProblem.empty());
    EXPECT_EQ(std::count(m_Script.selectors.begin(), m_Script.selectors.end(), filterSelectorContinue),
              filterhost::kMaxContinueCalls);
    // The plug-in must get its finish even when the host gives up on the loop, so that it can
    // release what it set up at start.
    EXPECT_EQ(m_Script.selectors.back(), filterSelectorFinish);
}

TEST_F(FilterCallTest, FailedStartEndsTheCall)
{
    HostBuffer buffer = Buffer(4, 4, 1);
    m_Script.start = [](FilterRecord&) -> OSErr { return userCanceledErr; };
    const CallOutcome outcome = Call(buffer);
    EXPECT_EQ(outcome.result, userCanceledErr);
    // After an error at start neither continue nor finish may follow, and the plug-in's own code
    // is the outcome.
    EXPECT_EQ(m_Script.selectors, (std::vector<int>{1, 2, 3}));
}

TEST_F(FilterCallTest, RequestsTheHostCannotServeAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(FilterRecord&)> spoil;
    };
    const Case cases[] = {
        {"a rectangle beyond the image", [](FilterRecord& r) { r.bigDocumentData->outRect32.bottom += 1; }},
        {"a negative rectangle", [](FilterRecord& r) { r.bigDocumentData->maskRect32.top = -1; }},
        {"some of the planes", [](FilterRecord& r) { r.outHiPlane = 0; }},
        {"subsampling", [](FilterRecord& r) { r.inputRate = 0x20000; }},
    };
    for (const Case& c : cases) {
        HostBuffer buffer = Buffer(4, 4, 3);
        m_Script = Script();
        m_Script.start = [&](FilterRecord& r) {
            BigDocumentStruct& big = *r.bigDocumentData;
            big.outRect32 = big.maskRect32 = {0, 0, 4, 4};
            r.inHiPlane = r.outHiPlane = 2;
            r.inputRate = r.maskRate = 0x10000;
            c.spoil(r);
            gScript->advanceResult = r.advanceState();
            EXPECT_EQ(static_cast<void*>(r.outData), nullptr) << c.what;
            return gScript->advanceResult;
        };
        const CallOutcome outcome = Call(buffer);
        EXPECT_NE(m_Script.advanceResult, noErr) << c.what;
        EXPECT_FALSE(outcome.hostProblem.empty()) << c.what;
    }
}

} // namespace
