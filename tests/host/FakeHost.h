// A small in-memory host for driving the plug-in glue directly: a filter record over an owned
// output buffer, scripting descriptor procedures, handle procedures, the registry, action
// descriptor and platform questions suites, failure injection per operation, and counts that show
// leaks. The callbacks carry no context: they act on the calling thread's current FakeHost, which
// is the one made last unless a test that keeps two makes the one it drives current (Scope).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/CurrentOnThread.h"
#include "host/HostInterface.h"
#include "host/PlatformQuestionsSuite.h"

struct FakeEntry {
    DescriptorKeyID key = 0;
    DescType type = 0; // typeInteger, typeFloat, typeUnitFloat, typeBoolean, typeEnumerated
    int32_t integer = 0;
    double number = 0;
    DescType unit = 0;
    bool boolean = false;
    DescType enumType = 0;
    DescEnum enumValue = 0;

    bool operator==(const FakeEntry&) const = default;
};

struct FakeDescriptor {
    std::vector<FakeEntry> entries;
    const FakeEntry* Find(DescriptorKeyID key) const;
    std::vector<DescriptorKeyID> Keys() const;
};

FakeEntry UnitFloat(DescriptorKeyID key, DescType unit, double value);
FakeEntry Integer(DescriptorKeyID key, int32_t value);
FakeEntry BooleanEntry(DescriptorKeyID key, bool value);
FakeEntry Enumerated(DescriptorKeyID key, DescType type, DescEnum value);

class FakeHost {
public:
    struct Options {
        int width = 8;
        int height = 6;
        int planes = 3;
        int depth = 8;
        bool bigDocument = false;
        bool scripting = true; // descriptorParameters present
        bool basicSuite = true;
    };

    using Scope = CurrentOnThread<FakeHost>;

    explicit FakeHost(const Options& options);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    FilterRecord& Record() { return m_Record; }
    AboutRecord& About() { return m_About; }
    BigDocumentStruct& Big() { return m_Big; }
    PIDescriptorParameters& Scripting() { return m_Scripting; }

    // The source pixels advanceState delivers; starts as a ramp.
    std::vector<uint8_t> m_Source;
    int m_iRowBytes = 0;
    // The selection advanceState delivers (maskRowBytes m_iMaskRowBytes), or none when empty.
    std::vector<uint8_t> m_Mask;
    int m_iMaskRowBytes = 0;
    // The output buffer; freed by FreeOutput (the host taking the result back).
    std::unique_ptr<std::vector<uint8_t>> m_pOutput;
    OSErr m_iAdvanceStateError = noErr;
    bool m_bDeliverNoBuffer = false; // advanceState succeeds but leaves outData null
    int m_iAdvanceStateCalls = 0;
    std::function<void()> m_OnAdvanceState; // called inside advanceState
    void FreeOutput();

    // Scripting: the descriptor handed to the plug-in (null for none) and what it left.
    void SetDescriptor(const FakeDescriptor& descriptor);
    // The descriptor the plug-in recorded (after closeWriteDescriptorProc), or null.
    const FakeDescriptor* Recorded() const;
    int m_iDisposed = 0;     // disposeProc calls with a live handle
    int m_iDisposedNull = 0; // disposeProc calls with a null handle

    // Registry: entries by UUID, and whether Register asked for persistence.
    std::map<std::string, FakeDescriptor> m_Registry;
    int m_iRegisterCalls = 0;
    bool m_bLastRegisterPersistent = false;

    // Failure injection: the operation's name ("Get", "Make", "PutFloat", "getIntegerProc",
    // "AcquireSuite", …) mapped to the code it returns.
    std::map<std::string, int32_t> m_Failures;

    // Leak checks: live action descriptors and suites acquired but not released.
    int LiveActionDescriptors() const { return static_cast<int>(m_ActionDescriptors.size()); }
    int m_iSuitesHeld = 0;

    // Platform questions: offered through the basic suite unless m_bPlatformQuestions is false.
    bool m_bPlatformQuestions = true;
    bool m_bForeground = true;
    std::set<int32_t> m_KeysDown; // platformKey...

    // The one action descriptor suite version the basic suite hands out.
    int32_t m_iActionDescriptorVersion = kPSActionDescriptorSuiteVersion3;

    // Internals used by the C callbacks.
    int32_t Failure(const char* operation) const;
    FakeDescriptor* NewHandle(const FakeDescriptor& contents);
    void DisposeHandle(Handle handle);
    std::set<FakeDescriptor*> m_Handles;
    std::set<FakeDescriptor*> m_ActionDescriptors;
    const void* m_pRegistrySuite = nullptr;
    const void* m_pDescriptorSuite = nullptr;
    const void* m_pPlatformSuite = nullptr;

private:
    Scope m_Current{*this};
    FilterRecord m_Record{};
    AboutRecord m_About{};
    BigDocumentStruct m_Big{};
    PlatformData m_Platform{};
    HandleProcs m_HandleProcs{};
    PIDescriptorParameters m_Scripting{};
    ReadDescriptorProcs m_ReadProcs{};
    WriteDescriptorProcs m_WriteProcs{};
    SPBasicSuite m_Basic{};
    PSDescriptorRegistryProcs m_RegistryProcs{};
    PSActionDescriptorProcs m_DescriptorProcs{};
    PlatformQuestionsSuite m_PlatformQuestions{};
};
