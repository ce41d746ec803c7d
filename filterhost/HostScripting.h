// HostScripting: the host's side of everything a plug-in scripts through — handles and their
// disposal, the read and write descriptor procedures, the basic suite with the descriptor registry
// suite (backed by a Registry), the action descriptor suite and our platform questions suite. Every
// handle, token and descriptor the plug-in holds is an object owned here and looked up before use,
// so a stale or foreign pointer gets an error code, never a crash; whatever the plug-in leaves
// behind is freed with this object.
//
// The callbacks carry no context: they act on the HostScripting made current on the calling thread
// (a Scope around each call into the plug-in); with none current they fail.
//
// Threading: one plug-in call on one thread; every callback runs on it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/CurrentOnThread.h"
#include "filterhost/Descriptor.h"
#include "host/HostInterface.h"
#include "host/PlatformQuestionsSuite.h"

namespace filterhost {

class Registry;

// Result codes of failing descriptor and suite calls.
constexpr int16_t kErrParameter = -50;   // a null or unknown handle, token or descriptor
constexpr int16_t kErrWrongType = -1703; // the key's value has another type
constexpr int16_t kErrNoSuchKey = -1728; // no current key, or the key is not in the descriptor

class HostScripting {
public:
    // registry may be null: the registry suite is then not offered.
    explicit HostScripting(Registry* registry);
    // Makes this object the one the callbacks of the calling thread act on.
    using Scope = CurrentOnThread<HostScripting>;
    ~HostScripting();
    HostScripting(const HostScripting&) = delete;
    HostScripting& operator=(const HostScripting&) = delete;

    PIDescriptorHandle NewHandle(const Descriptor& descriptor);
    // The descriptor behind a handle this object made and has not disposed; null otherwise.
    const Descriptor* FromHandle(PIDescriptorHandle handle) const;
    void DisposeHandle(PIDescriptorHandle handle);

    HandleProcs* Handles() { return &m_HandleProcs; }
    ReadDescriptorProcs* ReadProcs() { return &m_ReadProcs; }
    WriteDescriptorProcs* WriteProcs() { return &m_WriteProcs; }
    SPBasicSuite* Basic() { return &m_Basic; }

    // The answer of the platform questions suite to the debug console's question (foreground
    // window, left Ctrl and left Shift held): "held" when set, else "not held".
    void SetDebugConsoleKeysHeld(bool held) { m_bDebugConsoleKeys = held; }

    // Suites acquired and not released (a plug-in fault, reported by the caller).
    int OpenAcquisitions() const { return m_iAcquired; }

private:
    struct MemoryBlock;
    struct ReadToken;
    struct WriteToken;

    static HostScripting* Current() { return Scope::Get(); }
    ReadToken* FindRead(PIReadDescriptor token);
    WriteToken* FindWrite(PIWriteDescriptor token);
    Descriptor* FindAction(PIActionDescriptor descriptor);
    PIActionDescriptor NewAction(Descriptor descriptor);

    // Handle procedures and descriptor procedures.
    static Handle NewProc(int32_t size);
    static void DisposeProc(Handle handle);
    static PIReadDescriptor OpenRead(PIDescriptorHandle descriptor, DescriptorKeyID* keys);
    static OSErr CloseRead(PIReadDescriptor token);
    static Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags);
    static OSErr GetInteger(PIReadDescriptor token, int32_t* value);
    static OSErr GetFloat(PIReadDescriptor token, double* value);
    static OSErr GetUnitFloat(PIReadDescriptor token, DescUnitID* unit, double* value);
    static OSErr GetBoolean(PIReadDescriptor token, Boolean* value);
    static OSErr GetEnumerated(PIReadDescriptor token, DescEnum* value);
    static PIWriteDescriptor OpenWrite();
    static OSErr CloseWrite(PIWriteDescriptor token, PIDescriptorHandle* newDescriptor);
    static OSErr PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t value);
    static OSErr PutUnitFloat(PIWriteDescriptor token, DescriptorKeyID key, DescType unit, const double* value);
    static OSErr PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);
    static OSErr PutEnumerated(PIWriteDescriptor token, DescriptorKeyID key, DescType type, DescEnum value);

    // Basic suite.
    static SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
    static SPErr ReleaseSuite(const char* name, int32_t version);

    // Registry suite.
    static SPErr RegistryRegister(const char* key, PIActionDescriptor descriptor, Boolean persistent);
    static SPErr RegistryErase(const char* key);
    static SPErr RegistryGet(const char* key, PIActionDescriptor* descriptor);

    // Action descriptor suite.
    static SPErr Make(PIActionDescriptor* descriptor);
    static SPErr Free(PIActionDescriptor descriptor);
    static SPErr GetCount(PIActionDescriptor descriptor, uint32_t* count);
    static SPErr GetKeyAt(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    static SPErr GetType(PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type);
    static SPErr ActionGetInteger(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    static SPErr ActionGetFloat(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    static SPErr ActionGetBoolean(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    static SPErr ActionGetEnumerated(PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type,
                                     DescEnum* value);
    static SPErr ActionPutInteger(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    static SPErr ActionPutFloat(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    static SPErr ActionPutUnitFloat(PIActionDescriptor descriptor, DescriptorKeyID key, DescType unit, double value);
    static SPErr ActionPutBoolean(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    static SPErr ActionPutEnumerated(PIActionDescriptor descriptor, DescriptorKeyID key, DescType type, DescEnum value);

    // Platform questions suite.
    static Boolean IsForegroundProcess();
    static Boolean IsKeyDown(int32_t key);

    Registry* m_pRegistry;
    bool m_bDebugConsoleKeys = false;
    int m_iAcquired = 0;
    std::map<void*, std::unique_ptr<Descriptor>> m_Handles; // descriptor handles
    std::map<void*, std::unique_ptr<MemoryBlock>> m_Blocks; // handles of newProc
    std::map<void*, std::unique_ptr<ReadToken>> m_Reads;
    std::map<void*, std::unique_ptr<WriteToken>> m_Writes;
    std::map<void*, std::unique_ptr<Descriptor>> m_Actions;

    HandleProcs m_HandleProcs{};
    ReadDescriptorProcs m_ReadProcs{};
    WriteDescriptorProcs m_WriteProcs{};
    SPBasicSuite m_Basic{};
    PSDescriptorRegistryProcs m_RegistrySuite{};
    PSActionDescriptorProcs m_ActionSuite{};
    PlatformQuestionsSuite m_PlatformSuite{};
};

} // namespace filterhost
