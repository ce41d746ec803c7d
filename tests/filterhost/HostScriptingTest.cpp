// The descriptor procedures and suites as a plug-in drives them, including the misuse a faulty
// plug-in could make of them: errors, never crashes.
#include <gtest/gtest.h>

#include "PngFixtures.h"
#include "filterhost/HostScripting.h"
#include "filterhost/Registry.h"

namespace {

using filterhost::Descriptor;
using filterhost::DescriptorValue;
using filterhost::FourCC;
using filterhost::HostScripting;

// Puts four keys, closes the writer into a handle and reads the keys back in the order they were
// put. getKeyProc moves to the next key, and a getter then reads the value of the key last moved
// to.
TEST(HostScripting, WrittenDescriptorReadsBackInOrder)
{
    HostScripting host(nullptr);
    WriteDescriptorProcs* w = host.WriteProcs();
    // The token is good only until closeWriteDescriptorProc, which gives out the handle that a
    // read opens from.
    PIWriteDescriptor token = w->openWriteDescriptorProc(w->context);
    const double amplitude = 40;
    EXPECT_EQ(w->putUnitFloatProc(w->context, token, FourCC("ampL"), FourCC("#Pxl"), &amplitude), noErr);
    EXPECT_EQ(w->putIntegerProc(w->context, token, FourCC("iteR"), 3), noErr);
    EXPECT_EQ(w->putBooleanProc(w->context, token, FourCC("altA"), 1), noErr);
    EXPECT_EQ(w->putEnumeratedProc(w->context, token, FourCC("Intr"), FourCC("Intp"), FourCC("inT1")), noErr);
    PIDescriptorHandle handle = nullptr;
    ASSERT_EQ(w->closeWriteDescriptorProc(w->context, token, &handle), noErr);
    EXPECT_NE(w->putIntegerProc(w->context, token, FourCC("iteR"), 3), noErr) << "a closed token was used";

    ReadDescriptorProcs* r = host.ReadProcs();
    PIReadDescriptor read = r->openReadDescriptorProc(r->context, handle, nullptr);
    ASSERT_NE(read, nullptr);
    DescriptorKeyID key = 0;
    DescType type = 0;
    int32_t flags = -1;
    ASSERT_TRUE(r->getKeyProc(r->context, read, &key, &type, &flags));
    EXPECT_EQ(key, FourCC("ampL"));
    EXPECT_EQ(type, DescType(typeUnitFloat));
    int32_t integer = 0;
    // A getter of the wrong type fails without using up the key: the unit float getter below still
    // finds the same value.
    EXPECT_NE(r->getIntegerProc(r->context, read, &integer), noErr) << "a float read as an integer";
    double number = 0;
    DescType unit = 0;
    EXPECT_EQ(r->getUnitFloatProc(r->context, read, &unit, &number), noErr);
    EXPECT_EQ(number, 40);
    EXPECT_EQ(unit, DescType(unitPixels));
    ASSERT_TRUE(r->getKeyProc(r->context, read, &key, &type, &flags));
    EXPECT_EQ(r->getIntegerProc(r->context, read, &integer), noErr);
    EXPECT_EQ(integer, 3);
    // This step lands on altA, whose value is not fetched; the next one lands on Intr. A reader
    // may skip a value without losing its place.
    ASSERT_TRUE(r->getKeyProc(r->context, read, &key, &type, &flags));
    ASSERT_TRUE(r->getKeyProc(r->context, read, &key, &type, &flags));
    DescEnum value = 0;
    EXPECT_EQ(r->getEnumeratedProc(r->context, read, &value), noErr);
    EXPECT_EQ(value, FourCC("inT1"));
    // Four keys were put, so the fifth call answers false, and a getter called after it must fail
    // instead of repeating inT1.
    EXPECT_FALSE(r->getKeyProc(r->context, read, &key, &type, &flags));
    EXPECT_NE(r->getEnumeratedProc(r->context, read, &value), noErr) << "a value read past the last key";

    // The plug-in disposes the handle while reading; the read goes on from its own copy.
    host.Handles()->disposeProc(host.Handles()->context, handle);
    EXPECT_EQ(host.FromHandle(handle), nullptr);
    host.Handles()->disposeProc(host.Handles()->context, handle); // twice: ignored
    host.Handles()->disposeProc(host.Handles()->context, nullptr);
    // The read was opened before the disposal, and its first close still succeeds. That ends it,
    // so a second close is an error.
    EXPECT_EQ(r->closeReadDescriptorProc(r->context, read), noErr);
    EXPECT_NE(r->closeReadDescriptorProc(r->context, read), noErr);
    EXPECT_EQ(r->openReadDescriptorProc(r->context, handle, nullptr), nullptr) << "a disposed handle opened";
}

// Registers a descriptor, then changes and frees the original, and checks that the registry's
// entry still has the value it had when registered.
TEST(HostScripting, RegistrySuiteKeepsCopiesAndTheFloatGetterReadsUnitFloats)
{
    // Declared before the host, which gets a pointer to it, so it is destroyed after the host.
    filterhost::Registry registry(fixtures::TempFolder("suites") + "/registry.json");
    HostScripting host(&registry);
    SPBasicSuite* basic = host.Basic();
    const void* table = nullptr;
    EXPECT_NE(basic->AcquireSuite(basic->context, kPSActionDescriptorSuite, 2, &table), kSPNoError);
    ASSERT_EQ(basic->AcquireSuite(basic->context, kPSActionDescriptorSuite, 3, &table), kSPNoError);
    const auto* actions = static_cast<const PSActionDescriptorProcs*>(table);
    ASSERT_EQ(basic->AcquireSuite(basic->context, kPSDescriptorRegistrySuite, 1, &table), kSPNoError);
    const auto* reg = static_cast<const PSDescriptorRegistryProcs*>(table);
    // Two acquisitions succeeded; the refused request for version 2 is not counted.
    EXPECT_EQ(host.OpenAcquisitions(), 2);

    PIActionDescriptor d = nullptr;
    ASSERT_EQ(actions->Make(actions->context, &d), kSPNoError);
    EXPECT_EQ(actions->PutUnitFloat(actions->context, d, FourCC("ampL"), FourCC("#Pxl"), 55.5), kSPNoError);
    EXPECT_EQ(reg->Register(reg->context, "uuid", d, 1), kSPNoError);
    // Changes only the caller's descriptor. Were it shared with the registry, GetFloat below would
    // give 1 and not 55.5.
    EXPECT_EQ(actions->PutUnitFloat(actions->context, d, FourCC("ampL"), FourCC("#Pxl"), 1), kSPNoError);
    EXPECT_EQ(actions->Free(actions->context, d), kSPNoError);
    EXPECT_NE(actions->Free(actions->context, d), kSPNoError) << "freed twice";

    PIActionDescriptor entry = nullptr;
    ASSERT_EQ(reg->Get(reg->context, "uuid", &entry), kSPNoError);
    ASSERT_NE(entry, nullptr);
    double number = 0;
    // GetFloat takes a value stored with a unit and gives the bare number, while GetInteger
    // refuses the same key.
    EXPECT_EQ(actions->GetFloat(actions->context, entry, FourCC("ampL"), &number), kSPNoError);
    EXPECT_EQ(number, 55.5) << "the registry kept the descriptor, not a copy";
    int32_t integer = 0;
    EXPECT_NE(actions->GetInteger(actions->context, entry, FourCC("ampL"), &integer), kSPNoError);
    EXPECT_NE(actions->GetFloat(actions->context, entry, FourCC("none"), &number), kSPNoError);
    DescriptorKeyID key = 0;
    // The entry has one key, at index 0, so index 1 is the first past the end.
    EXPECT_NE(actions->GetKey(actions->context, entry, 1, &key), kSPNoError);

    // Starts as a non-null address, so the null check below shows that Get wrote to it. An unknown
    // name is no error: the call succeeds and gives null.
    PIActionDescriptor none = reinterpret_cast<PIActionDescriptor>(&key);
    ASSERT_EQ(reg->Get(reg->context, "other", &none), kSPNoError);
    EXPECT_EQ(none, nullptr);

    basic->ReleaseSuite(basic->context, kPSActionDescriptorSuite, 3);
    basic->ReleaseSuite(basic->context, kPSDescriptorRegistrySuite, 1);
    EXPECT_EQ(host.OpenAcquisitions(), 0);
}

} // namespace
