// HostScripting: the host's side of everything a plug-in scripts through — descriptor handles and
// their disposal, the read and write descriptor procedures, the basic suite with the descriptor
// registry suite (backed by a Registry) and the action descriptor suite. Every handle, token and
// descriptor the plug-in holds is an object owned here and looked up before use, so a stale or
// foreign pointer gets an error code, never a crash; whatever the plug-in leaves behind is freed
// with this object.
//
// Threading: one plug-in call on one thread; every callback runs on it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "filterhost/Descriptor.h"
#include "host/HostInterface.h"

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

    // Suites acquired and not released (a plug-in fault, reported by the caller).
    int OpenAcquisitions() const { return m_iAcquired; }

private:
    struct ReadToken;
    struct WriteToken;

    static HostScripting& Self(void* context) { return *static_cast<HostScripting*>(context); }
    ReadToken* FindRead(PIReadDescriptor token);
    WriteToken* FindWrite(PIWriteDescriptor token);
    Descriptor* FindAction(PIActionDescriptor descriptor);
    PIActionDescriptor NewAction(Descriptor descriptor);

    // Handle procedures and descriptor procedures.
    static void DisposeProc(void* context, Handle handle);
    static PIReadDescriptor OpenRead(void* context, PIDescriptorHandle descriptor, const DescriptorKeyID* keys);
    static OSErr CloseRead(void* context, PIReadDescriptor token);
    static HostBoolean GetKey(void* context, PIReadDescriptor token, DescriptorKeyID* key, DescType* type,
                              int32_t* flags);
    static OSErr GetInteger(void* context, PIReadDescriptor token, int32_t* value);
    static OSErr GetUnitFloat(void* context, PIReadDescriptor token, DescType* unit, double* value);
    static OSErr GetBoolean(void* context, PIReadDescriptor token, HostBoolean* value);
    static OSErr GetEnumerated(void* context, PIReadDescriptor token, DescEnum* value);
    static PIWriteDescriptor OpenWrite(void* context);
    static OSErr CloseWrite(void* context, PIWriteDescriptor token, PIDescriptorHandle* newDescriptor);
    static OSErr PutInteger(void* context, PIWriteDescriptor token, DescriptorKeyID key, int32_t value);
    static OSErr PutUnitFloat(void* context, PIWriteDescriptor token, DescriptorKeyID key, DescType unit,
                              const double* value);
    static OSErr PutBoolean(void* context, PIWriteDescriptor token, DescriptorKeyID key, HostBoolean value);
    static OSErr PutEnumerated(void* context, PIWriteDescriptor token, DescriptorKeyID key, DescType type,
                               DescEnum value);

    // Basic suite.
    static SPErr AcquireSuite(void* context, const char* name, int32_t version, const void** suite);
    static SPErr ReleaseSuite(void* context, const char* name, int32_t version);

    // Registry suite.
    static SPErr RegistryRegister(void* context, const char* key, PIActionDescriptor descriptor,
                                  HostBoolean persistent);
    static SPErr RegistryGet(void* context, const char* key, PIActionDescriptor* descriptor);

    // Action descriptor suite.
    static SPErr Make(void* context, PIActionDescriptor* descriptor);
    static SPErr Free(void* context, PIActionDescriptor descriptor);
    static SPErr GetCount(void* context, PIActionDescriptor descriptor, uint32_t* count);
    static SPErr GetKeyAt(void* context, PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    static SPErr GetType(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type);
    static SPErr ActionGetInteger(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    static SPErr ActionGetFloat(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    static SPErr ActionGetBoolean(void* context, PIActionDescriptor descriptor, DescriptorKeyID key,
                                  HostBoolean* value);
    static SPErr ActionGetEnumerated(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type,
                                     DescEnum* value);
    static SPErr ActionPutInteger(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    static SPErr ActionPutFloat(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    static SPErr ActionPutUnitFloat(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType unit,
                                    double value);
    static SPErr ActionPutBoolean(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, HostBoolean value);
    static SPErr ActionPutEnumerated(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType type,
                                     DescEnum value);

    Registry* m_pRegistry;
    int m_iAcquired = 0;
    std::map<void*, std::unique_ptr<Descriptor>> m_Handles;
    std::map<void*, std::unique_ptr<ReadToken>> m_Reads;
    std::map<void*, std::unique_ptr<WriteToken>> m_Writes;
    std::map<void*, std::unique_ptr<Descriptor>> m_Actions;

    HandleProcs m_HandleProcs{};
    ReadDescriptorProcs m_ReadProcs{};
    WriteDescriptorProcs m_WriteProcs{};
    SPBasicSuite m_Basic{};
    PSDescriptorRegistryProcs m_RegistrySuite{};
    PSActionDescriptorProcs m_ActionSuite{};
};

} // namespace filterhost
