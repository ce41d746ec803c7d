#include "filterhost/HostScripting.h"

#include <cstring>
#include <vector>

#include "filterhost/Registry.h"

namespace filterhost {

namespace {

// The callbacks are a C interface: nothing may be thrown through them. An allocation that fails
// becomes the out-of-memory code.
template <class Result, class Body>
Result NoThrow(Result onFailure, Body body) noexcept
{
    // The body's own error codes pass through unchanged; an exception of whatever type gives
    // onFailure. Callbacks that allocate run their work in here.
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

} // namespace

// A block of newProc: the handle points to the data pointer, as a host's handles do.
struct HostScripting::MemoryBlock {
    uint8_t* data;
    std::vector<uint8_t> bytes;
};

// A cursor over one descriptor. next is the index of the item GetKey delivers next; current is the
// item the typed getters read, null before the first GetKey and after the end. current points into
// the token's own copy, which is not changed while the token is open, so it stays good until
// CloseRead.
struct HostScripting::ReadToken {
    Descriptor descriptor; // a copy: the plug-in may dispose the handle while reading
    size_t next = 0;
    const DescriptorItem* current = nullptr;
};

// Collects what the Put procedures store until CloseWrite turns it into a handle.
struct HostScripting::WriteToken {
    Descriptor descriptor;
};

HostScripting::HostScripting(Registry* registry) : m_pRegistry(registry)
{
    m_HandleProcs.handleProcsVersion = 1;
    m_HandleProcs.numHandleProcs = 8;
    m_HandleProcs.newProc = NewProc;
    m_HandleProcs.disposeProc = DisposeProc;

    m_ReadProcs.readDescriptorProcsVersion = 0;
    m_ReadProcs.numReadDescriptorProcs = 18;
    m_ReadProcs.openReadDescriptorProc = OpenRead;
    m_ReadProcs.closeReadDescriptorProc = CloseRead;
    m_ReadProcs.getKeyProc = GetKey;
    m_ReadProcs.getIntegerProc = GetInteger;
    m_ReadProcs.getFloatProc = GetFloat;
    m_ReadProcs.getUnitFloatProc = GetUnitFloat;
    m_ReadProcs.getBooleanProc = GetBoolean;
    m_ReadProcs.getEnumeratedProc = GetEnumerated;

    m_WriteProcs.writeDescriptorProcsVersion = 0;
    m_WriteProcs.numWriteDescriptorProcs = 16;
    m_WriteProcs.openWriteDescriptorProc = OpenWrite;
    m_WriteProcs.closeWriteDescriptorProc = CloseWrite;
    m_WriteProcs.putIntegerProc = PutInteger;
    m_WriteProcs.putUnitFloatProc = PutUnitFloat;
    m_WriteProcs.putBooleanProc = PutBoolean;
    m_WriteProcs.putEnumeratedProc = PutEnumerated;

    m_Basic.AcquireSuite = AcquireSuite;
    m_Basic.ReleaseSuite = ReleaseSuite;

    m_RegistrySuite.Register = RegistryRegister;
    m_RegistrySuite.Erase = RegistryErase;
    m_RegistrySuite.Get = RegistryGet;

    m_ActionSuite.Make = Make;
    m_ActionSuite.Free = Free;
    m_ActionSuite.GetCount = GetCount;
    m_ActionSuite.GetKey = GetKeyAt;
    m_ActionSuite.GetType = GetType;
    m_ActionSuite.GetInteger = ActionGetInteger;
    m_ActionSuite.GetFloat = ActionGetFloat;
    m_ActionSuite.GetBoolean = ActionGetBoolean;
    m_ActionSuite.GetEnumerated = ActionGetEnumerated;
    m_ActionSuite.PutInteger = ActionPutInteger;
    m_ActionSuite.PutFloat = ActionPutFloat;
    m_ActionSuite.PutUnitFloat = ActionPutUnitFloat;
    m_ActionSuite.PutBoolean = ActionPutBoolean;
    m_ActionSuite.PutEnumerated = ActionPutEnumerated;

    m_PlatformSuite.IsForegroundProcess = IsForegroundProcess;
    m_PlatformSuite.IsKeyDown = IsKeyDown;
}

// Defined after ReadToken and WriteToken, because deleting the tokens still open needs their full
// types.
HostScripting::~HostScripting() = default;

// The handle is the address of a heap copy and also its key in the map, so a value from the
// plug-in can be checked without dereferencing it. Two handles made from one descriptor are
// independent.
PIDescriptorHandle HostScripting::NewHandle(const Descriptor& descriptor)
{
    auto owned = std::make_unique<Descriptor>(descriptor);
    // Taken before the move, after which owned is null.
    void* address = owned.get();
    m_Handles.emplace(address, std::move(owned));
    return static_cast<PIDescriptorHandle>(address);
}

// Gives null for a handle that is not in the table. The pointer is good only until the handle is
// disposed, as the table owns the descriptor.
const Descriptor* HostScripting::FromHandle(PIDescriptorHandle handle) const
{
    const auto it = m_Handles.find(handle);
    return it == m_Handles.end() ? nullptr : it->second.get();
}

void HostScripting::DisposeHandle(PIDescriptorHandle handle)
{
    m_Handles.erase(handle);
    m_Blocks.erase(handle);
}

// The token is only compared with the map's keys, so a null or closed one gives null instead of
// being followed.
HostScripting::ReadToken* HostScripting::FindRead(PIReadDescriptor token)
{
    const auto it = m_Reads.find(token);
    return it == m_Reads.end() ? nullptr : it->second.get();
}

HostScripting::WriteToken* HostScripting::FindWrite(PIWriteDescriptor token)
{
    const auto it = m_Writes.find(token);
    return it == m_Writes.end() ? nullptr : it->second.get();
}

// Action descriptors have a table apart from the handles, so neither kind is accepted in place of
// the other.
Descriptor* HostScripting::FindAction(PIActionDescriptor descriptor)
{
    const auto it = m_Actions.find(descriptor);
    return it == m_Actions.end() ? nullptr : it->second.get();
}

// Taken by value, so that Make's temporary is moved in while RegistryGet's entry is copied. The
// descriptor stays in the table until Free or the end of this object.
PIActionDescriptor HostScripting::NewAction(Descriptor descriptor)
{
    auto owned = std::make_unique<Descriptor>(std::move(descriptor));
    void* address = owned.get();
    m_Actions.emplace(address, std::move(owned));
    return static_cast<PIActionDescriptor>(address);
}

// ---- handles and descriptor procedures ----------------------------------------------------------

Handle HostScripting::NewProc(int32_t size)
{
    HostScripting* const self = Current();
    if (self == nullptr || size < 0)
        return nullptr;
    return NoThrow<Handle>(nullptr, [&]() -> Handle {
        auto block = std::make_unique<MemoryBlock>();
        block->bytes.resize(static_cast<size_t>(size));
        block->data = block->bytes.data();
        void* address = block.get(); // the data pointer is the block's first member
        self->m_Blocks.emplace(address, std::move(block));
        return static_cast<Handle>(address);
    });
}

void HostScripting::DisposeProc(Handle handle)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return;
    self->DisposeHandle(handle); // null and unknown handles are ignored
}

PIReadDescriptor HostScripting::OpenRead(PIDescriptorHandle descriptor, DescriptorKeyID*)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return nullptr;
    return NoThrow<PIReadDescriptor>(nullptr, [&]() -> PIReadDescriptor {
        const Descriptor* d = self->FromHandle(descriptor);
        if (!d)
            return nullptr;
        auto token = std::make_unique<ReadToken>();
        token->descriptor = *d;
        void* address = token.get();
        self->m_Reads.emplace(address, std::move(token));
        return static_cast<PIReadDescriptor>(address);
    });
}

OSErr HostScripting::CloseRead(PIReadDescriptor token)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return self->m_Reads.erase(token) ? OSErr(noErr) : kErrParameter;
}

Boolean HostScripting::GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return 0;
    ReadToken* t = self->FindRead(token);
    if (!t || t->next >= t->descriptor.Items().size()) {
        if (t)
            t->current = nullptr;
        return 0;
    }
    t->current = &t->descriptor.Items()[t->next++];
    if (key)
        *key = t->current->key;
    if (type)
        *type = static_cast<DescType>(t->current->value.type);
    if (flags)
        *flags = 0;
    return 1;
}

namespace {

// The common start of the typed getters: kErrParameter for an unknown token, kErrNoSuchKey when no
// item is current. As a template it accepts the nested token type without naming it.
template <class Token>
OSErr CurrentValue(Token* t, const DescriptorValue*& value)
{
    if (!t)
        return kErrParameter;
    if (!t->current)
        return kErrNoSuchKey;
    value = &t->current->value;
    return noErr;
}

} // namespace

OSErr HostScripting::GetInteger(PIReadDescriptor token, int32_t* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(self->FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    if (v->type != ValueType::Integer)
        return kErrWrongType;
    *value = v->integer;
    return noErr;
}

OSErr HostScripting::GetFloat(PIReadDescriptor token, double* value)
{
    DescUnitID unit = 0;
    return GetUnitFloat(token, &unit, value);
}

OSErr HostScripting::GetUnitFloat(PIReadDescriptor token, DescUnitID* unit, double* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(self->FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    // A plain float (as name=value gives it) reads as a number without a unit.
    if (v->type != ValueType::UnitFloat && v->type != ValueType::Float)
        return kErrWrongType;
    *value = v->number;
    if (unit)
        *unit = v->type == ValueType::UnitFloat ? v->unit : 0;
    return noErr;
}

OSErr HostScripting::GetBoolean(PIReadDescriptor token, Boolean* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(self->FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    if (v->type != ValueType::Boolean)
        return kErrWrongType;
    *value = v->boolean ? 1 : 0;
    return noErr;
}

OSErr HostScripting::GetEnumerated(PIReadDescriptor token, DescEnum* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(self->FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    if (v->type != ValueType::Enumerated)
        return kErrWrongType;
    *value = v->enumValue;
    return noErr;
}

PIWriteDescriptor HostScripting::OpenWrite()
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return nullptr;
    return NoThrow<PIWriteDescriptor>(nullptr, [&]() -> PIWriteDescriptor {
        auto token = std::make_unique<WriteToken>();
        void* address = token.get();
        self->m_Writes.emplace(address, std::move(token));
        return static_cast<PIWriteDescriptor>(address);
    });
}

OSErr HostScripting::CloseWrite(PIWriteDescriptor token, PIDescriptorHandle* newDescriptor)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        const auto it = self->m_Writes.find(token);
        if (it == self->m_Writes.end())
            return kErrParameter;
        const PIDescriptorHandle handle = self->NewHandle(it->second->descriptor);
        self->m_Writes.erase(it);
        if (newDescriptor)
            *newDescriptor = handle;
        else
            self->DisposeHandle(handle);
        return noErr;
    });
}

OSErr HostScripting::PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32_t value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = self->FindWrite(token);
        if (!t)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeInteger(value));
        return noErr;
    });
}

OSErr HostScripting::PutUnitFloat(PIWriteDescriptor token, DescriptorKeyID key, DescType unit, const double* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = self->FindWrite(token);
        if (!t || !value)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeUnitFloat(unit, *value));
        return noErr;
    });
}

OSErr HostScripting::PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = self->FindWrite(token);
        if (!t)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeBoolean(value != 0));
        return noErr;
    });
}

OSErr HostScripting::PutEnumerated(PIWriteDescriptor token, DescriptorKeyID key, DescType type, DescEnum value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = self->FindWrite(token);
        if (!t)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeEnumerated(type, value));
        return noErr;
    });
}

// ---- basic suite ---------------------------------------------------------------------------------

SPErr HostScripting::AcquireSuite(const char* name, int32_t version, const void** suite)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    if (!name || !suite)
        return kErrParameter;
    *suite = nullptr;
    if (std::strcmp(name, kPSActionDescriptorSuite) == 0 && version == kPSActionDescriptorSuiteVersion3)
        *suite = &self->m_ActionSuite;
    else if (std::strcmp(name, kPSDescriptorRegistrySuite) == 0 && version == kPSDescriptorRegistrySuiteVersion1 &&
             self->m_pRegistry)
        *suite = &self->m_RegistrySuite;
    else if (std::strcmp(name, kPlatformQuestionsSuite) == 0 && version == kPlatformQuestionsSuiteVersion1)
        *suite = &self->m_PlatformSuite;
    if (!*suite)
        return errPlugInHostInsufficient;
    ++self->m_iAcquired;
    return kSPNoError;
}

SPErr HostScripting::ReleaseSuite(const char* name, int32_t)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    if (!name || self->m_iAcquired == 0)
        return kErrParameter;
    --self->m_iAcquired;
    return kSPNoError;
}

// ---- platform questions suite --------------------------------------------------------------------

Boolean HostScripting::IsForegroundProcess()
{
    const HostScripting* self = Current();
    return self != nullptr && self->m_bDebugConsoleKeys ? 1 : 0;
}

Boolean HostScripting::IsKeyDown(int32_t key)
{
    const HostScripting* self = Current();
    const bool held = key == platformKeyLeftControl || key == platformKeyLeftShift;
    return self != nullptr && self->m_bDebugConsoleKeys && held ? 1 : 0;
}

// ---- registry suite ------------------------------------------------------------------------------

SPErr HostScripting::RegistryRegister(const char* key, PIActionDescriptor descriptor, Boolean persistent)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        const Descriptor* d = self->FindAction(descriptor);
        if (!key || !d || !self->m_pRegistry)
            return kErrParameter;
        self->m_pRegistry->Register(key, *d, persistent != 0);
        return kSPNoError;
    });
}

SPErr HostScripting::RegistryErase(const char* key)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        if (!key || !self->m_pRegistry)
            return kErrParameter;
        self->m_pRegistry->Erase(key);
        return kSPNoError;
    });
}

SPErr HostScripting::RegistryGet(const char* key, PIActionDescriptor* descriptor)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        if (!key || !descriptor || !self->m_pRegistry)
            return kErrParameter;
        const Descriptor* entry = self->m_pRegistry->Get(key);
        *descriptor = entry ? self->NewAction(*entry) : nullptr;
        return kSPNoError;
    });
}

// ---- action descriptor suite ---------------------------------------------------------------------

namespace {

// The value of key in descriptor, or an error code.
SPErr Lookup(Descriptor* d, DescriptorKeyID key, const void* out, const DescriptorValue*& value)
{
    // out is only tested for null, never written; as a const void* it takes the output pointer of
    // each getter, whatever its type. An unknown descriptor is thus reported before a missing key.
    if (!d || !out)
        return kErrParameter;
    value = d->Find(key);
    return value ? SPErr(kSPNoError) : SPErr(kErrNoSuchKey);
}

} // namespace

SPErr HostScripting::Make(PIActionDescriptor* descriptor)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        if (!descriptor)
            return kErrParameter;
        *descriptor = self->NewAction(Descriptor());
        return kSPNoError;
    });
}

SPErr HostScripting::Free(PIActionDescriptor descriptor)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return self->m_Actions.erase(descriptor) ? SPErr(kSPNoError) : SPErr(kErrParameter);
}

SPErr HostScripting::GetCount(PIActionDescriptor descriptor, uint32_t* count)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    Descriptor* d = self->FindAction(descriptor);
    if (!d || !count)
        return kErrParameter;
    *count = static_cast<uint32_t>(d->Items().size());
    return kSPNoError;
}

SPErr HostScripting::GetKeyAt(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    Descriptor* d = self->FindAction(descriptor);
    if (!d || !key)
        return kErrParameter;
    if (index >= d->Items().size())
        return kErrNoSuchKey;
    *key = d->Items()[index].key;
    return kSPNoError;
}

SPErr HostScripting::GetType(PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(self->FindAction(descriptor), key, type, v))
        return e;
    *type = static_cast<DescType>(v->type);
    return kSPNoError;
}

SPErr HostScripting::ActionGetInteger(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(self->FindAction(descriptor), key, value, v))
        return e;
    if (v->type != ValueType::Integer)
        return kErrWrongType;
    *value = v->integer;
    return kSPNoError;
}

SPErr HostScripting::ActionGetFloat(PIActionDescriptor descriptor, DescriptorKeyID key, double* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(self->FindAction(descriptor), key, value, v))
        return e;
    // The plain getter also returns the number of a key stored with a unit.
    if (v->type != ValueType::Float && v->type != ValueType::UnitFloat)
        return kErrWrongType;
    *value = v->number;
    return kSPNoError;
}

SPErr HostScripting::ActionGetBoolean(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(self->FindAction(descriptor), key, value, v))
        return e;
    if (v->type != ValueType::Boolean)
        return kErrWrongType;
    *value = v->boolean ? 1 : 0;
    return kSPNoError;
}

SPErr HostScripting::ActionGetEnumerated(PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type,
                                         DescEnum* value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(self->FindAction(descriptor), key, value, v))
        return e;
    if (v->type != ValueType::Enumerated)
        return kErrWrongType;
    if (type)
        *type = v->enumType;
    *value = v->enumValue;
    return kSPNoError;
}

SPErr HostScripting::ActionPutInteger(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = self->FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeInteger(value));
        return kSPNoError;
    });
}

SPErr HostScripting::ActionPutFloat(PIActionDescriptor descriptor, DescriptorKeyID key, double value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = self->FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeFloat(value));
        return kSPNoError;
    });
}

SPErr HostScripting::ActionPutUnitFloat(PIActionDescriptor descriptor, DescriptorKeyID key, DescType unit, double value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = self->FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeUnitFloat(unit, value));
        return kSPNoError;
    });
}

SPErr HostScripting::ActionPutBoolean(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = self->FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeBoolean(value != 0));
        return kSPNoError;
    });
}

SPErr HostScripting::ActionPutEnumerated(PIActionDescriptor descriptor, DescriptorKeyID key, DescType type,
                                         DescEnum value)
{
    HostScripting* const self = Current();
    if (self == nullptr)
        return kErrParameter;
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = self->FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeEnumerated(type, value));
        return kSPNoError;
    });
}

} // namespace filterhost
