/*
 * Implements the scripting side of a plug-in host as tables of C callbacks: descriptor handles
 * with procedures to read and write them, and suites for action descriptors and the registry.
 * Whatever the plug-in holds (handle, read token, write token, action descriptor) is the address
 * of an object owned by one of four maps, and is looked up there before use. Reading goes
 * OpenRead, GetKey, a typed getter, CloseRead; writing goes OpenWrite, the Put calls, CloseWrite,
 * which yields a new handle. Action descriptors need no such session and are read and changed by
 * key between Make and Free.
 */
#include "filterhost/HostScripting.h"

#include <cstring>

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

// Each table carries this object as its context, which the callbacks turn back into a reference,
// so the object must stay at its address and outlive the plug-in's calls. The registry may be
// null: AcquireSuite then does not offer the registry suite.
HostScripting::HostScripting(Registry* registry) : m_pRegistry(registry)
{
    m_HandleProcs.context = this;
    m_HandleProcs.disposeProc = DisposeProc;

    m_ReadProcs.context = this;
    m_ReadProcs.openReadDescriptorProc = OpenRead;
    m_ReadProcs.closeReadDescriptorProc = CloseRead;
    m_ReadProcs.getKeyProc = GetKey;
    m_ReadProcs.getIntegerProc = GetInteger;
    m_ReadProcs.getUnitFloatProc = GetUnitFloat;
    m_ReadProcs.getBooleanProc = GetBoolean;
    m_ReadProcs.getEnumeratedProc = GetEnumerated;

    m_WriteProcs.context = this;
    m_WriteProcs.openWriteDescriptorProc = OpenWrite;
    m_WriteProcs.closeWriteDescriptorProc = CloseWrite;
    m_WriteProcs.putIntegerProc = PutInteger;
    m_WriteProcs.putUnitFloatProc = PutUnitFloat;
    m_WriteProcs.putBooleanProc = PutBoolean;
    m_WriteProcs.putEnumeratedProc = PutEnumerated;

    m_Basic.context = this;
    m_Basic.AcquireSuite = AcquireSuite;
    m_Basic.ReleaseSuite = ReleaseSuite;

    m_RegistrySuite.context = this;
    m_RegistrySuite.Register = RegistryRegister;
    m_RegistrySuite.Get = RegistryGet;

    m_ActionSuite.context = this;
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

void HostScripting::DisposeHandle(PIDescriptorHandle handle) { m_Handles.erase(handle); }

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

void HostScripting::DisposeProc(void* context, Handle handle)
{
    Self(context).DisposeHandle(handle); // null and unknown handles are ignored
}

// The last argument is ignored: GetKey later delivers every item, whatever keys are passed here.
// An unknown handle and a failed allocation both give null.
PIReadDescriptor HostScripting::OpenRead(void* context, PIDescriptorHandle descriptor, const DescriptorKeyID*)
{
    return NoThrow<PIReadDescriptor>(nullptr, [&]() -> PIReadDescriptor {
        HostScripting& self = Self(context);
        const Descriptor* d = self.FromHandle(descriptor);
        if (!d)
            return nullptr;
        auto token = std::make_unique<ReadToken>();
        token->descriptor = *d;
        void* address = token.get();
        self.m_Reads.emplace(address, std::move(token));
        return static_cast<PIReadDescriptor>(address);
    });
}

OSErr HostScripting::CloseRead(void* context, PIReadDescriptor token)
{
    // erase counts what it removed, so a token that is not open gives 0 and thus kErrParameter.
    return Self(context).m_Reads.erase(token) ? OSErr(noErr) : kErrParameter;
}

// Moves the cursor on and describes the item it reaches; the 0 at the end stops the plug-in's
// loop. A descriptor of two items answers 1, 1, 0. Each of the three outputs may be null.
HostBoolean HostScripting::GetKey(void* context, PIReadDescriptor token, DescriptorKeyID* key, DescType* type,
                                  int32_t* flags)
{
    ReadToken* t = Self(context).FindRead(token);
    if (!t || t->next >= t->descriptor.Items().size()) {
        // Cleared at the end, so that a getter called now reports kErrNoSuchKey instead of
        // repeating the last item.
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

// Reads the item GetKey delivered last and does not move on, so the same item can be read again.
// Nothing is converted, and *value is written only when noErr is returned; the other getters here
// keep the same rule.
OSErr HostScripting::GetInteger(void* context, PIReadDescriptor token, int32_t* value)
{
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(Self(context).FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    if (v->type != ValueType::Integer)
        return kErrWrongType;
    *value = v->integer;
    return noErr;
}

OSErr HostScripting::GetUnitFloat(void* context, PIReadDescriptor token, DescType* unit, double* value)
{
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(Self(context).FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    // A plain float (as name=value gives it) reads as a number without a unit.
    if (v->type != ValueType::UnitFloat && v->type != ValueType::Float)
        return kErrWrongType;
    *value = v->number;
    // Unlike value, unit may be null. A plain float of 2.5 gives 2.5 with unit 0.
    if (unit)
        *unit = v->type == ValueType::UnitFloat ? v->unit : 0;
    return noErr;
}

OSErr HostScripting::GetBoolean(void* context, PIReadDescriptor token, HostBoolean* value)
{
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(Self(context).FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    if (v->type != ValueType::Boolean)
        return kErrWrongType;
    *value = v->boolean ? 1 : 0;
    return noErr;
}

// Reports the value alone; the enumeration's type, which PutEnumerated stores with it, is
// available through ActionGetEnumerated.
OSErr HostScripting::GetEnumerated(void* context, PIReadDescriptor token, DescEnum* value)
{
    const DescriptorValue* v = nullptr;
    if (const OSErr e = CurrentValue(Self(context).FindRead(token), v))
        return e;
    if (!value)
        return kErrParameter;
    if (v->type != ValueType::Enumerated)
        return kErrWrongType;
    *value = v->enumValue;
    return noErr;
}

// Starts an empty descriptor. The token lives until CloseWrite, or until this object ends if the
// plug-in never closes it.
PIWriteDescriptor HostScripting::OpenWrite(void* context)
{
    return NoThrow<PIWriteDescriptor>(nullptr, [&]() -> PIWriteDescriptor {
        HostScripting& self = Self(context);
        auto token = std::make_unique<WriteToken>();
        void* address = token.get();
        self.m_Writes.emplace(address, std::move(token));
        return static_cast<PIWriteDescriptor>(address);
    });
}

// Ends the writing: the token is gone after success, and the new handle stays in the table until
// the plug-in disposes it or this object ends.
OSErr HostScripting::CloseWrite(void* context, PIWriteDescriptor token, PIDescriptorHandle* newDescriptor)
{
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        HostScripting& self = Self(context);
        const auto it = self.m_Writes.find(token);
        if (it == self.m_Writes.end())
            return kErrParameter;
        // The handle is made before the token is erased. If the copy runs out of memory, the token
        // is still open with its items and the call can be repeated.
        const PIDescriptorHandle handle = self.NewHandle(it->second->descriptor);
        self.m_Writes.erase(it);
        // Without a place to return it the handle would be unreachable, so it is dropped at once;
        // the call still succeeds.
        if (newDescriptor)
            *newDescriptor = handle;
        else
            self.DisposeHandle(handle);
        return noErr;
    });
}

// Changes only the descriptor inside the token; no handle shows the value before CloseWrite.
// Storing may allocate, hence NoThrow.
OSErr HostScripting::PutInteger(void* context, PIWriteDescriptor token, DescriptorKeyID key, int32_t value)
{
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = Self(context).FindWrite(token);
        if (!t)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeInteger(value));
        return noErr;
    });
}

OSErr HostScripting::PutUnitFloat(void* context, PIWriteDescriptor token, DescriptorKeyID key, DescType unit,
                                  const double* value)
{
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = Self(context).FindWrite(token);
        // The number arrives by pointer here, so a null one is refused; ActionPutUnitFloat takes
        // it by value.
        if (!t || !value)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeUnitFloat(unit, *value));
        return noErr;
    });
}

OSErr HostScripting::PutBoolean(void* context, PIWriteDescriptor token, DescriptorKeyID key, HostBoolean value)
{
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = Self(context).FindWrite(token);
        if (!t)
            return kErrParameter;
        // Every non-zero value counts as true, so a 2 is stored as true, and the getters give 1
        // for it.
        t->descriptor.Put(key, DescriptorValue::MakeBoolean(value != 0));
        return noErr;
    });
}

OSErr HostScripting::PutEnumerated(void* context, PIWriteDescriptor token, DescriptorKeyID key, DescType type,
                                   DescEnum value)
{
    return NoThrow<OSErr>(memFullErr, [&]() -> OSErr {
        WriteToken* t = Self(context).FindWrite(token);
        if (!t)
            return kErrParameter;
        t->descriptor.Put(key, DescriptorValue::MakeEnumerated(type, value));
        return noErr;
    });
}

// ---- basic suite ---------------------------------------------------------------------------------

SPErr HostScripting::AcquireSuite(void* context, const char* name, int32_t version, const void** suite)
{
    // Name and version must both match exactly; no nearby version is offered instead. *suite is
    // nulled before the comparison, so a refused request does not leave an old pointer there. The
    // tables are members of this object and must not be used after it.
    HostScripting& self = Self(context);
    if (!name || !suite)
        return kErrParameter;
    *suite = nullptr;
    if (std::strcmp(name, kPSActionDescriptorSuite) == 0 && version == kPSActionDescriptorSuiteVersion3)
        *suite = &self.m_ActionSuite;
    else if (std::strcmp(name, kPSDescriptorRegistrySuite) == 0 && version == kPSDescriptorRegistrySuiteVersion1 &&
             self.m_pRegistry)
        *suite = &self.m_RegistrySuite;
    if (!*suite)
        return errPlugInHostInsufficient;
    // One counter serves both suites.
    ++self.m_iAcquired;
    return kSPNoError;
}

// The name must not be null but is not compared, as the counter is shared. Refusing a release at 0
// keeps the counter from going negative.
SPErr HostScripting::ReleaseSuite(void* context, const char* name, int32_t)
{
    HostScripting& self = Self(context);
    if (!name || self.m_iAcquired == 0)
        return kErrParameter;
    --self.m_iAcquired;
    return kSPNoError;
}

// ---- registry suite ------------------------------------------------------------------------------

SPErr HostScripting::RegistryRegister(void* context, const char* key, PIActionDescriptor descriptor,
                                      HostBoolean persistent)
{
    // The plug-in's descriptor stays in the action table and still has to be freed by the plug-in.
    // Whatever Register throws reaches the plug-in as memFullErr.
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        HostScripting& self = Self(context);
        const Descriptor* d = self.FindAction(descriptor);
        if (!key || !d || !self.m_pRegistry)
            return kErrParameter;
        self.m_pRegistry->Register(key, *d, persistent != 0);
        return kSPNoError;
    });
}

// An absent key is not an error: the plug-in gets kSPNoError with a null descriptor and must test
// for it. Otherwise it receives a copy as a new action descriptor, to be released with Free;
// changing that does not alter the registry's entry.
SPErr HostScripting::RegistryGet(void* context, const char* key, PIActionDescriptor* descriptor)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        HostScripting& self = Self(context);
        if (!key || !descriptor || !self.m_pRegistry)
            return kErrParameter;
        const Descriptor* entry = self.m_pRegistry->Get(key);
        *descriptor = entry ? self.NewAction(*entry) : nullptr;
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

// The new descriptor is empty and is filled through the ActionPut functions.
SPErr HostScripting::Make(void* context, PIActionDescriptor* descriptor)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        if (!descriptor)
            return kErrParameter;
        *descriptor = Self(context).NewAction(Descriptor());
        return kSPNoError;
    });
}

// Erasing deletes the descriptor as well. A null or unknown one gives kErrParameter.
SPErr HostScripting::Free(void* context, PIActionDescriptor descriptor)
{
    return Self(context).m_Actions.erase(descriptor) ? SPErr(kSPNoError) : SPErr(kErrParameter);
}

SPErr HostScripting::GetCount(void* context, PIActionDescriptor descriptor, uint32_t* count)
{
    Descriptor* d = Self(context).FindAction(descriptor);
    if (!d || !count)
        return kErrParameter;
    *count = static_cast<uint32_t>(d->Items().size());
    return kSPNoError;
}

SPErr HostScripting::GetKeyAt(void* context, PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key)
{
    Descriptor* d = Self(context).FindAction(descriptor);
    if (!d || !key)
        return kErrParameter;
    // Indexes run from 0 to GetCount's result minus 1: with 3 items, 2 is the last and 3 gives
    // kErrNoSuchKey.
    if (index >= d->Items().size())
        return kErrNoSuchKey;
    *key = d->Items()[index].key;
    return kSPNoError;
}

// Lets the plug-in choose the right getter beforehand. Plain and unit floats are told apart here,
// though ActionGetFloat reads both.
SPErr HostScripting::GetType(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, DescType* type)
{
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(Self(context).FindAction(descriptor), key, type, v))
        return e;
    *type = static_cast<DescType>(v->type);
    return kSPNoError;
}

// Finds the item by key, with no cursor, so the getters of this suite can be called in whatever
// order. A float under the key is not rounded but gives kErrWrongType.
SPErr HostScripting::ActionGetInteger(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value)
{
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(Self(context).FindAction(descriptor), key, value, v))
        return e;
    if (v->type != ValueType::Integer)
        return kErrWrongType;
    *value = v->integer;
    return kSPNoError;
}

// Returns the number alone; that it had a unit shows only through GetType.
SPErr HostScripting::ActionGetFloat(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, double* value)
{
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(Self(context).FindAction(descriptor), key, value, v))
        return e;
    // The plain getter also returns the number of a key stored with a unit.
    if (v->type != ValueType::Float && v->type != ValueType::UnitFloat)
        return kErrWrongType;
    *value = v->number;
    return kSPNoError;
}

SPErr HostScripting::ActionGetBoolean(void* context, PIActionDescriptor descriptor, DescriptorKeyID key,
                                      HostBoolean* value)
{
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(Self(context).FindAction(descriptor), key, value, v))
        return e;
    if (v->type != ValueType::Boolean)
        return kErrWrongType;
    *value = v->boolean ? 1 : 0;
    return kSPNoError;
}

SPErr HostScripting::ActionGetEnumerated(void* context, PIActionDescriptor descriptor, DescriptorKeyID key,
                                         DescType* type, DescEnum* value)
{
    const DescriptorValue* v = nullptr;
    if (const SPErr e = Lookup(Self(context).FindAction(descriptor), key, value, v))
        return e;
    if (v->type != ValueType::Enumerated)
        return kErrWrongType;
    // type may be null when only the value is wanted; value itself was tested by Lookup.
    if (type)
        *type = v->enumType;
    *value = v->enumValue;
    return kSPNoError;
}

// Acts on the live descriptor, so the next getter already sees the value; there is no closing step
// as with the write procedures.
SPErr HostScripting::ActionPutInteger(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = Self(context).FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeInteger(value));
        return kSPNoError;
    });
}

// Stored as a Float, a type of its own, so GetType answers differently than after
// ActionPutUnitFloat.
SPErr HostScripting::ActionPutFloat(void* context, PIActionDescriptor descriptor, DescriptorKeyID key, double value)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = Self(context).FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeFloat(value));
        return kSPNoError;
    });
}

SPErr HostScripting::ActionPutUnitFloat(void* context, PIActionDescriptor descriptor, DescriptorKeyID key,
                                        DescType unit, double value)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = Self(context).FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeUnitFloat(unit, value));
        return kSPNoError;
    });
}

SPErr HostScripting::ActionPutBoolean(void* context, PIActionDescriptor descriptor, DescriptorKeyID key,
                                      HostBoolean value)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = Self(context).FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeBoolean(value != 0));
        return kSPNoError;
    });
}

// Type and value are stored together, and ActionGetEnumerated hands back both.
SPErr HostScripting::ActionPutEnumerated(void* context, PIActionDescriptor descriptor, DescriptorKeyID key,
                                         DescType type, DescEnum value)
{
    return NoThrow<SPErr>(memFullErr, [&]() -> SPErr {
        Descriptor* d = Self(context).FindAction(descriptor);
        if (!d)
            return kErrParameter;
        d->Put(key, DescriptorValue::MakeEnumerated(type, value));
        return kSPNoError;
    });
}

} // namespace filterhost
