// The descriptor procedures and suites as a plug-in drives them, including the misuse a faulty
// plug-in could make of them: errors, never crashes.
#include <gtest/gtest.h>

#include "PngFixtures.h"
#include "filterhost/HostScripting.h"
#include "filterhost/Registry.h"
#include "host/PlatformQuestionsSuite.h"

namespace {

using filterhost::Descriptor;
using filterhost::DescriptorValue;
using filterhost::FourCC;
using filterhost::HostScripting;

TEST(HostScripting, WrittenDescriptorReadsBackInOrder)
{
    HostScripting host(nullptr);
    const HostScripting::Scope current(host);
    WriteDescriptorProcs* w = host.WriteProcs();
    PIWriteDescriptor token = w->openWriteDescriptorProc();
    const double amplitude = 40;
    EXPECT_EQ(w->putUnitFloatProc(token, FourCC("ampL"), FourCC("#Pxl"), &amplitude), noErr);
    EXPECT_EQ(w->putIntegerProc(token, FourCC("iteR"), 3), noErr);
    EXPECT_EQ(w->putBooleanProc(token, FourCC("altA"), 1), noErr);
    EXPECT_EQ(w->putEnumeratedProc(token, FourCC("Intr"), FourCC("Intp"), FourCC("inT1")), noErr);
    PIDescriptorHandle handle = nullptr;
    ASSERT_EQ(w->closeWriteDescriptorProc(token, &handle), noErr);
    EXPECT_NE(w->putIntegerProc(token, FourCC("iteR"), 3), noErr) << "a closed token was used";

    ReadDescriptorProcs* r = host.ReadProcs();
    PIReadDescriptor read = r->openReadDescriptorProc(handle, nullptr);
    ASSERT_NE(read, nullptr);
    DescriptorKeyID key = 0;
    DescType type = 0;
    int32_t flags = -1;
    ASSERT_TRUE(r->getKeyProc(read, &key, &type, &flags));
    EXPECT_EQ(key, FourCC("ampL"));
    EXPECT_EQ(type, DescType(typeUnitFloat));
    int32_t integer = 0;
    EXPECT_NE(r->getIntegerProc(read, &integer), noErr) << "a float read as an integer";
    double number = 0;
    DescUnitID unit = 0;
    EXPECT_EQ(r->getUnitFloatProc(read, &unit, &number), noErr);
    EXPECT_EQ(number, 40);
    EXPECT_EQ(unit, DescType(unitPixels));
    ASSERT_TRUE(r->getKeyProc(read, &key, &type, &flags));
    EXPECT_EQ(r->getIntegerProc(read, &integer), noErr);
    EXPECT_EQ(integer, 3);
    ASSERT_TRUE(r->getKeyProc(read, &key, &type, &flags));
    ASSERT_TRUE(r->getKeyProc(read, &key, &type, &flags));
    DescEnum value = 0;
    EXPECT_EQ(r->getEnumeratedProc(read, &value), noErr);
    EXPECT_EQ(value, FourCC("inT1"));
    EXPECT_FALSE(r->getKeyProc(read, &key, &type, &flags));
    EXPECT_NE(r->getEnumeratedProc(read, &value), noErr) << "a value read past the last key";

    // The plug-in disposes the handle while reading; the read goes on from its own copy.
    host.Handles()->disposeProc(handle);
    EXPECT_EQ(host.FromHandle(handle), nullptr);
    host.Handles()->disposeProc(handle); // twice: ignored
    host.Handles()->disposeProc(nullptr);
    EXPECT_EQ(r->closeReadDescriptorProc(read), noErr);
    EXPECT_NE(r->closeReadDescriptorProc(read), noErr);
    EXPECT_EQ(r->openReadDescriptorProc(handle, nullptr), nullptr) << "a disposed handle opened";
}

TEST(HostScripting, RegistrySuiteKeepsCopiesAndTheFloatGetterReadsUnitFloats)
{
    filterhost::Registry registry(fixtures::TempFolder("suites") + "/registry.json");
    HostScripting host(&registry);
    const HostScripting::Scope current(host);
    SPBasicSuite* basic = host.Basic();
    const void* table = nullptr;
    EXPECT_EQ(basic->AcquireSuite(kPSActionDescriptorSuite, 2, &table), errPlugInHostInsufficient);
    EXPECT_EQ(basic->AcquireSuite("no such suite", 1, &table), errPlugInHostInsufficient);
    ASSERT_EQ(basic->AcquireSuite(kPSActionDescriptorSuite, 3, &table), kSPNoError);
    const auto* actions = static_cast<const PSActionDescriptorProcs*>(table);
    ASSERT_EQ(basic->AcquireSuite(kPSDescriptorRegistrySuite, 1, &table), kSPNoError);
    const auto* reg = static_cast<const PSDescriptorRegistryProcs*>(table);
    EXPECT_EQ(host.OpenAcquisitions(), 2);

    PIActionDescriptor d = nullptr;
    ASSERT_EQ(actions->Make(&d), kSPNoError);
    EXPECT_EQ(actions->PutUnitFloat(d, FourCC("ampL"), FourCC("#Pxl"), 55.5), kSPNoError);
    EXPECT_EQ(reg->Register("uuid", d, 1), kSPNoError);
    EXPECT_EQ(actions->PutUnitFloat(d, FourCC("ampL"), FourCC("#Pxl"), 1), kSPNoError);
    EXPECT_EQ(actions->Free(d), kSPNoError);
    EXPECT_NE(actions->Free(d), kSPNoError) << "freed twice";

    PIActionDescriptor entry = nullptr;
    ASSERT_EQ(reg->Get("uuid", &entry), kSPNoError);
    ASSERT_NE(entry, nullptr);
    double number = 0;
    EXPECT_EQ(actions->GetFloat(entry, FourCC("ampL"), &number), kSPNoError);
    EXPECT_EQ(number, 55.5) << "the registry kept the descriptor, not a copy";
    int32_t integer = 0;
    EXPECT_NE(actions->GetInteger(entry, FourCC("ampL"), &integer), kSPNoError);
    EXPECT_NE(actions->GetFloat(entry, FourCC("none"), &number), kSPNoError);
    DescriptorKeyID key = 0;
    EXPECT_NE(actions->GetKey(entry, 1, &key), kSPNoError);

    PIActionDescriptor none = reinterpret_cast<PIActionDescriptor>(&key);
    ASSERT_EQ(reg->Get("other", &none), kSPNoError);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(reg->Erase("uuid"), kSPNoError);
    ASSERT_EQ(reg->Get("uuid", &none), kSPNoError);
    EXPECT_EQ(none, nullptr) << "an erased entry";

    basic->ReleaseSuite(kPSActionDescriptorSuite, 3);
    basic->ReleaseSuite(kPSDescriptorRegistrySuite, 1);
    EXPECT_EQ(host.OpenAcquisitions(), 0);
}

TEST(HostScripting, CallbacksOutsideAPluginCallFailWithoutTouchingTheHost)
{
    HostScripting host(nullptr);
    PIDescriptorHandle handle = host.NewHandle(Descriptor());
    // No Scope: the callbacks cannot know which host they belong to.
    EXPECT_EQ(host.ReadProcs()->openReadDescriptorProc(handle, nullptr), nullptr);
    EXPECT_EQ(host.WriteProcs()->openWriteDescriptorProc(), nullptr);
    host.Handles()->disposeProc(handle);
    EXPECT_NE(host.FromHandle(handle), nullptr);
    const void* table = nullptr;
    EXPECT_NE(host.Basic()->AcquireSuite(kPSActionDescriptorSuite, 3, &table), kSPNoError);
    EXPECT_EQ(host.OpenAcquisitions(), 0);
}

TEST(HostScripting, PlatformQuestionsAnswerTheDebugConsoleAsSet)
{
    HostScripting host(nullptr);
    const HostScripting::Scope current(host);
    const void* table = nullptr;
    ASSERT_EQ(host.Basic()->AcquireSuite(kPlatformQuestionsSuite, kPlatformQuestionsSuiteVersion1, &table), kSPNoError);
    const auto* questions = static_cast<const PlatformQuestionsSuite*>(table);
    for (const bool held : {false, true}) {
        host.SetDebugConsoleKeysHeld(held);
        EXPECT_EQ(questions->IsForegroundProcess() != 0, held);
        EXPECT_EQ(questions->IsKeyDown(platformKeyLeftControl) != 0, held);
        EXPECT_EQ(questions->IsKeyDown(platformKeyLeftShift) != 0, held);
        EXPECT_EQ(questions->IsKeyDown(platformKeyRightControl), 0);
        EXPECT_EQ(questions->IsKeyDown(platformKeyRightShift), 0);
    }
    host.Basic()->ReleaseSuite(kPlatformQuestionsSuite, kPlatformQuestionsSuiteVersion1);
}

TEST(HostScripting, NewHandlesAreBlocksThatDisposeFrees)
{
    HostScripting host(nullptr);
    const HostScripting::Scope current(host);
    const HandleProcs* procs = host.Handles();
    EXPECT_EQ(procs->handleProcsVersion, 1);
    EXPECT_EQ(procs->numHandleProcs, 8);
    Handle block = procs->newProc(16);
    ASSERT_NE(block, nullptr);
    auto* data = *reinterpret_cast<uint8_t**>(block); // a handle points to its data pointer
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(data[i], 0);
    EXPECT_EQ(procs->newProc(-1), nullptr);
    procs->disposeProc(block);
    procs->disposeProc(block); // twice: ignored
}

} // namespace
