#include "FakeHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The host of the current test: the live FakeHost made last.
FakeHost& Host()
{
    FakeHost* host = CurrentOnThread<FakeHost>::Get();
    if (host == nullptr) {
        std::fprintf(stderr, "FakeHost: a host callback was called with no FakeHost alive\n");
        std::abort();
    }
    return *host;
}

// A cursor over a descriptor it does not own. current points into the entries vector, so the
// descriptor must not gain entries while it is being read.
struct ReadToken {
    FakeDescriptor* descriptor;
    size_t next = 0;
    const FakeEntry* current = nullptr;
};

// Holds the descriptor by value while it is built; CloseWrite copies it into a handle and deletes
// the token.
struct WriteToken {
    FakeDescriptor building;
};

FakeDescriptor* AsDescriptor(void* p) { return static_cast<FakeDescriptor*>(p); }

// Replaces an entry with the same key in place, so a key occurs once and keeps its first position.
// The order seen by Keys and GetKeyAt follows from this.
void Put(FakeDescriptor& d, FakeEntry entry)
{
    for (FakeEntry& e : d.entries)
        if (e.key == entry.key) {
            e = entry;
            return;
        }
    d.entries.push_back(entry);
}

// ---- advanceState
OSErr AdvanceState()
{
    FakeHost& host = Host();
    ++host.m_iAdvanceStateCalls;
    if (host.m_OnAdvanceState)
        host.m_OnAdvanceState();
    if (host.m_iAdvanceStateError != noErr)
        return host.m_iAdvanceStateError;
    FilterRecord& r = host.Record();
    host.m_pOutput = std::make_unique<std::vector<uint8_t>>(host.m_Source);
    r.outData = host.m_bDeliverNoBuffer ? nullptr : host.m_pOutput->data();
    r.outRowBytes = host.m_iRowBytes;
    r.maskData = host.m_Mask.empty() ? nullptr : host.m_Mask.data();
    r.maskRowBytes = host.m_Mask.empty() ? 0 : host.m_iMaskRowBytes;
    return noErr;
}

// ---- platform
Boolean IsForeground() { return Host().m_bForeground; }
Boolean IsKeyDown(int32_t key) { return Host().m_KeysDown.count(key) != 0; }

// ---- handles
void DisposeProc(Handle handle) { Host().DisposeHandle(handle); }

// ---- read descriptor
PIReadDescriptor OpenRead(PIDescriptorHandle descriptor, DescriptorKeyID*)
{
    if (Host().Failure("openReadDescriptorProc") != 0)
        return nullptr;
    return reinterpret_cast<PIReadDescriptor>(new ReadToken{AsDescriptor(descriptor)});
}
OSErr CloseRead(PIReadDescriptor token)
{
    delete reinterpret_cast<ReadToken*>(token);
    return noErr;
}
Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags)
{
    auto* t = reinterpret_cast<ReadToken*>(token);
    if (t->next >= t->descriptor->entries.size())
        return 0;
    t->current = &t->descriptor->entries[t->next++];
    *key = t->current->key;
    *type = t->current->type;
    *flags = 0;
    return 1;
}
const FakeEntry* Current(PIReadDescriptor token, const char* operation, DescType type)
{
    const FakeEntry* e = reinterpret_cast<ReadToken*>(token)->current;
    if (Host().Failure(operation) != 0 || e == nullptr || e->type != type)
        return nullptr;
    return e;
}
OSErr ErrorOf(const char* operation)
{
    const int32_t f = Host().Failure(operation);
    return static_cast<OSErr>(f != 0 ? f : -1715); // a wrong type: the host's parameter error
}
OSErr GetIntegerProc(PIReadDescriptor token, int32_t* value)
{
    const FakeEntry* e = Current(token, "getIntegerProc", typeInteger);
    if (!e)
        return ErrorOf("getIntegerProc");
    *value = e->integer;
    return noErr;
}
OSErr GetUnitFloatProc(PIReadDescriptor token, DescType* unit, double* value)
{
    const FakeEntry* e = Current(token, "getUnitFloatProc", typeUnitFloat);
    if (!e)
        return ErrorOf("getUnitFloatProc");
    *unit = e->unit;
    *value = e->number;
    return noErr;
}
OSErr GetBooleanProc(PIReadDescriptor token, Boolean* value)
{
    const FakeEntry* e = Current(token, "getBooleanProc", typeBoolean);
    if (!e)
        return ErrorOf("getBooleanProc");
    *value = e->boolean;
    return noErr;
}
OSErr GetEnumeratedProc(PIReadDescriptor token, DescEnum* value)
{
    const FakeEntry* e = Current(token, "getEnumeratedProc", typeEnumerated);
    if (!e)
        return ErrorOf("getEnumeratedProc");
    *value = e->enumValue;
    return noErr;
}

// ---- write descriptor
PIWriteDescriptor OpenWrite() { return reinterpret_cast<PIWriteDescriptor>(new WriteToken); }
OSErr CloseWrite(PIWriteDescriptor token, PIDescriptorHandle* out)
{
    auto* t = reinterpret_cast<WriteToken*>(token);
    *out = reinterpret_cast<PIDescriptorHandle>(Host().NewHandle(t->building));
    delete t;
    return noErr;
}
FakeDescriptor& Building(PIWriteDescriptor token) { return reinterpret_cast<WriteToken*>(token)->building; }
// Every put of both the descriptor procedures and the action descriptor suite: the operation's
// injected failure, or the entry put into d and 0.
int32_t PutUnlessFailing(const char* operation, FakeDescriptor& d, const FakeEntry& entry)
{
    if (const int32_t f = Host().Failure(operation))
        return f;
    Put(d, entry);
    return 0;
}
OSErr PutIntegerProc(PIWriteDescriptor token, DescriptorKeyID key, int32_t value)
{
    return static_cast<OSErr>(PutUnlessFailing("putIntegerProc", Building(token), Integer(key, value)));
}
OSErr PutUnitFloatProc(PIWriteDescriptor token, DescriptorKeyID key, DescType unit, const double* value)
{
    return static_cast<OSErr>(PutUnlessFailing("putUnitFloatProc", Building(token), UnitFloat(key, unit, *value)));
}
OSErr PutBooleanProc(PIWriteDescriptor token, DescriptorKeyID key, Boolean value)
{
    return static_cast<OSErr>(PutUnlessFailing("putBooleanProc", Building(token), BooleanEntry(key, value != 0)));
}
OSErr PutEnumeratedProc(PIWriteDescriptor token, DescriptorKeyID key, DescType type, DescEnum value)
{
    return static_cast<OSErr>(PutUnlessFailing("putEnumeratedProc", Building(token), Enumerated(key, type, value)));
}

// ---- basic suite
SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
SPErr ReleaseSuite(const char*, int32_t)
{
    --Host().m_iSuitesHeld;
    return kSPNoError;
}

// ---- registry suite
SPErr Register(const char* key, PIActionDescriptor descriptor, Boolean persistent)
{
    FakeHost& host = Host();
    if (const int32_t f = host.Failure("Register"))
        return f;
    ++host.m_iRegisterCalls;
    host.m_bLastRegisterPersistent = persistent != 0;
    host.m_Registry[key] = *AsDescriptor(descriptor);
    return kSPNoError;
}
SPErr RegistryErase(const char* key)
{
    FakeHost& host = Host();
    if (const int32_t f = host.Failure("Erase"))
        return f;
    host.m_Registry.erase(key);
    return kSPNoError;
}
SPErr RegistryGet(const char* key, PIActionDescriptor* descriptor)
{
    FakeHost& host = Host();
    if (const int32_t f = host.Failure("Get"))
        return f;
    const auto found = host.m_Registry.find(key);
    if (found == host.m_Registry.end()) {
        *descriptor = nullptr;
        return kSPNoError;
    }
    auto* copy = new FakeDescriptor(found->second);
    host.m_ActionDescriptors.insert(copy);
    *descriptor = reinterpret_cast<PIActionDescriptor>(copy);
    return kSPNoError;
}

// ---- action descriptor suite
FakeDescriptor& D(PIActionDescriptor d) { return *reinterpret_cast<FakeDescriptor*>(d); }
SPErr Make(PIActionDescriptor* descriptor)
{
    FakeHost& host = Host();
    if (const int32_t f = host.Failure("Make"))
        return f;
    auto* d = new FakeDescriptor;
    host.m_ActionDescriptors.insert(d);
    *descriptor = reinterpret_cast<PIActionDescriptor>(d);
    return kSPNoError;
}
SPErr Free(PIActionDescriptor descriptor)
{
    auto* d = reinterpret_cast<FakeDescriptor*>(descriptor);
    Host().m_ActionDescriptors.erase(d);
    delete d;
    return kSPNoError;
}
SPErr GetCount(PIActionDescriptor d, uint32_t* count)
{
    if (const int32_t f = Host().Failure("GetCount"))
        return f;
    *count = static_cast<uint32_t>(D(d).entries.size());
    return kSPNoError;
}
SPErr GetKeyAt(PIActionDescriptor d, uint32_t index, DescriptorKeyID* key)
{
    if (const int32_t f = Host().Failure("GetKey"))
        return f;
    if (index >= D(d).entries.size())
        return -1;
    *key = D(d).entries[index].key;
    return kSPNoError;
}
const FakeEntry* Entry(PIActionDescriptor d, DescriptorKeyID key, const char* operation)
{
    if (Host().Failure(operation) != 0)
        return nullptr;
    return D(d).Find(key);
}
SPErr FailureOr(const char* operation)
{
    const int32_t f = Host().Failure(operation);
    return f != 0 ? f : -1715;
}
SPErr GetType(PIActionDescriptor d, DescriptorKeyID key, DescType* type)
{
    const FakeEntry* e = Entry(d, key, "GetType");
    if (!e)
        return FailureOr("GetType");
    *type = e->type;
    return kSPNoError;
}
SPErr GetIntegerS(PIActionDescriptor d, DescriptorKeyID key, int32_t* value)
{
    const FakeEntry* e = Entry(d, key, "GetInteger");
    if (!e || e->type != typeInteger)
        return FailureOr("GetInteger");
    *value = e->integer;
    return kSPNoError;
}
SPErr GetFloatS(PIActionDescriptor d, DescriptorKeyID key, double* value)
{
    // The plain getter also answers for a key stored with a unit.
    const FakeEntry* e = Entry(d, key, "GetFloat");
    if (!e || (e->type != typeFloat && e->type != typeUnitFloat))
        return FailureOr("GetFloat");
    *value = e->number;
    return kSPNoError;
}
SPErr GetBooleanS(PIActionDescriptor d, DescriptorKeyID key, Boolean* value)
{
    const FakeEntry* e = Entry(d, key, "GetBoolean");
    if (!e || e->type != typeBoolean)
        return FailureOr("GetBoolean");
    *value = e->boolean;
    return kSPNoError;
}
SPErr GetEnumeratedS(PIActionDescriptor d, DescriptorKeyID key, DescType* type, DescEnum* value)
{
    const FakeEntry* e = Entry(d, key, "GetEnumerated");
    if (!e || e->type != typeEnumerated)
        return FailureOr("GetEnumerated");
    *type = e->enumType;
    *value = e->enumValue;
    return kSPNoError;
}
SPErr PutIntegerS(PIActionDescriptor d, DescriptorKeyID key, int32_t value)
{
    return PutUnlessFailing("PutInteger", D(d), Integer(key, value));
}
SPErr PutFloatS(PIActionDescriptor d, DescriptorKeyID key, double value)
{
    FakeEntry e;
    e.key = key;
    e.type = typeFloat;
    e.number = value;
    return PutUnlessFailing("PutFloat", D(d), e);
}
SPErr PutUnitFloatS(PIActionDescriptor d, DescriptorKeyID key, DescType unit, double value)
{
    return PutUnlessFailing("PutUnitFloat", D(d), UnitFloat(key, unit, value));
}
SPErr PutBooleanS(PIActionDescriptor d, DescriptorKeyID key, Boolean value)
{
    return PutUnlessFailing("PutBoolean", D(d), BooleanEntry(key, value != 0));
}
SPErr PutEnumeratedS(PIActionDescriptor d, DescriptorKeyID key, DescType type, DescEnum value)
{
    return PutUnlessFailing("PutEnumerated", D(d), Enumerated(key, type, value));
}

} // namespace

// The result points into entries and is valid only until that vector changes. A missing key gives
// null.
const FakeEntry* FakeDescriptor::Find(DescriptorKeyID key) const
{
    for (const FakeEntry& e : entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

// Lists the keys in stored order, which is the order of first insertion for descriptors built
// through Put.
std::vector<DescriptorKeyID> FakeDescriptor::Keys() const
{
    std::vector<DescriptorKeyID> keys;
    for (const FakeEntry& e : entries)
        keys.push_back(e.key);
    return keys;
}

// Like the three builders below, sets only the fields that belong to its type; the getters check
// type before reading them.
FakeEntry UnitFloat(DescriptorKeyID key, DescType unit, double value)
{
    FakeEntry e;
    e.key = key;
    e.type = typeUnitFloat;
    e.unit = unit;
    e.number = value;
    return e;
}

FakeEntry Integer(DescriptorKeyID key, int32_t value)
{
    FakeEntry e;
    e.key = key;
    e.type = typeInteger;
    e.integer = value;
    return e;
}

FakeEntry BooleanEntry(DescriptorKeyID key, bool value)
{
    FakeEntry e;
    e.key = key;
    e.type = typeBoolean;
    e.boolean = value;
    return e;
}

FakeEntry Enumerated(DescriptorKeyID key, DescType type, DescEnum value)
{
    FakeEntry e;
    e.key = key;
    e.type = typeEnumerated;
    e.enumType = type;
    e.enumValue = value;
    return e;
}

namespace {
SPErr AcquireSuite(const char* name, int32_t version, const void** suite)
{
    FakeHost& host = Host();
    if (const int32_t f = host.Failure("AcquireSuite"))
        return f;
    if (std::strcmp(name, kPSDescriptorRegistrySuite) == 0 && version == kPSDescriptorRegistrySuiteVersion1)
        *suite = host.m_pRegistrySuite;
    else if (std::strcmp(name, kPSActionDescriptorSuite) == 0 && version == host.m_iActionDescriptorVersion)
        *suite = host.m_pDescriptorSuite;
    else if (std::strcmp(name, kPlatformQuestionsSuite) == 0 && version == kPlatformQuestionsSuiteVersion1 &&
             host.m_bPlatformQuestions)
        *suite = host.m_pPlatformSuite;
    else
        return -1;
    ++host.m_iSuitesHeld;
    return kSPNoError;
}
} // namespace

FakeHost::FakeHost(const Options& options)
{
    const int bytes = options.depth / 8;
    m_iRowBytes = options.width * options.planes * bytes + 6; // rows padded, as hosts do
    m_Source.resize(static_cast<size_t>(m_iRowBytes) * static_cast<size_t>(options.height));
    for (int y = 0; y < options.height; ++y)
        for (int x = 0; x < options.width * options.planes; ++x) {
            const int v = (x * 37 + y * 91) % 256;
            uint8_t* p = &m_Source[static_cast<size_t>(y) * m_iRowBytes + static_cast<size_t>(x) * bytes];
            if (bytes == 1) {
                p[0] = static_cast<uint8_t>(v);
            } else {
                const uint16_t s16 = static_cast<uint16_t>(v * 32768 / 255);
                std::memcpy(p, &s16, 2);
            }
        }

    m_Record.advanceState = AdvanceState;
    m_Record.planes = static_cast<int16_t>(options.planes);
    m_Record.depth = static_cast<int16_t>(options.depth);
    m_Record.inNonLayerPlanes = static_cast<int16_t>(options.planes);
    m_Record.imageSize = {static_cast<int16_t>(options.height), static_cast<int16_t>(options.width)};
    m_Record.filterRect = {0, 0, static_cast<int16_t>(options.height), static_cast<int16_t>(options.width)};
    m_Record.inRect = {1, 2, 3, 4};
    if (options.bigDocument) {
        m_Big.imageSize32 = {options.height, options.width};
        m_Big.filterRect32 = {0, 0, options.height, options.width};
        m_Big.inRect32 = {1, 2, 3, 4};
        m_Record.bigDocumentData = &m_Big;
    }

    m_Record.platformData = &m_Platform;
    m_About.platformData = &m_Platform;
    m_PlatformQuestions.IsForegroundProcess = IsForeground;
    m_PlatformQuestions.IsKeyDown = IsKeyDown;

    m_HandleProcs.handleProcsVersion = 1;
    m_HandleProcs.numHandleProcs = 8;
    m_HandleProcs.disposeProc = DisposeProc;
    m_Record.handleProcs = &m_HandleProcs;

    m_ReadProcs.numReadDescriptorProcs = 18;
    m_ReadProcs.openReadDescriptorProc = OpenRead;
    m_ReadProcs.closeReadDescriptorProc = CloseRead;
    m_ReadProcs.getKeyProc = GetKey;
    m_ReadProcs.getIntegerProc = GetIntegerProc;
    m_ReadProcs.getUnitFloatProc = GetUnitFloatProc;
    m_ReadProcs.getBooleanProc = GetBooleanProc;
    m_ReadProcs.getEnumeratedProc = GetEnumeratedProc;
    m_WriteProcs.numWriteDescriptorProcs = 16;
    m_WriteProcs.openWriteDescriptorProc = OpenWrite;
    m_WriteProcs.closeWriteDescriptorProc = CloseWrite;
    m_WriteProcs.putIntegerProc = PutIntegerProc;
    m_WriteProcs.putUnitFloatProc = PutUnitFloatProc;
    m_WriteProcs.putBooleanProc = PutBooleanProc;
    m_WriteProcs.putEnumeratedProc = PutEnumeratedProc;
    m_Scripting.playInfo = plugInDialogDontDisplay;
    m_Scripting.recordInfo = plugInDialogNone;
    m_Scripting.readDescriptorProcs = &m_ReadProcs;
    m_Scripting.writeDescriptorProcs = &m_WriteProcs;
    if (options.scripting)
        m_Record.descriptorParameters = &m_Scripting;

    m_RegistryProcs.Register = Register;
    m_RegistryProcs.Erase = RegistryErase;
    m_RegistryProcs.Get = RegistryGet;
    PSActionDescriptorProcs& d = m_DescriptorProcs;
    d.Make = Make;
    d.Free = Free;
    d.GetType = GetType;
    d.GetKey = GetKeyAt;
    d.GetCount = GetCount;
    d.PutInteger = PutIntegerS;
    d.PutFloat = PutFloatS;
    d.PutUnitFloat = PutUnitFloatS;
    d.PutBoolean = PutBooleanS;
    d.PutEnumerated = PutEnumeratedS;
    d.GetInteger = GetIntegerS;
    d.GetFloat = GetFloatS;
    d.GetBoolean = GetBooleanS;
    d.GetEnumerated = GetEnumeratedS;
    m_pRegistrySuite = &m_RegistryProcs;
    m_pDescriptorSuite = &m_DescriptorProcs;
    m_pPlatformSuite = &m_PlatformQuestions;
    m_Basic.AcquireSuite = AcquireSuite;
    m_Basic.ReleaseSuite = ReleaseSuite;
    if (options.basicSuite) {
        m_Record.sSPBasic = &m_Basic;
        m_About.sSPBasic = &m_Basic;
    }
}

// Deletes what the plug-in left behind. The two sets are filled by different callbacks and share
// no object, so nothing is deleted twice.
FakeHost::~FakeHost()
{
    for (FakeDescriptor* d : m_Handles)
        delete d;
    for (FakeDescriptor* d : m_ActionDescriptors)
        delete d;
}

void FakeHost::FreeOutput()
{
    m_pOutput.reset();
    // Cleared together with the buffer so that the record does not keep a dangling pointer. The
    // next successful AdvanceState makes a new buffer from m_Source.
    m_Record.outData = nullptr;
}

void FakeHost::SetDescriptor(const FakeDescriptor& descriptor)
{
    // Stores a tracked copy. A descriptor set earlier is not released here; it stays in m_Handles
    // until it is disposed of or the host is destroyed.
    m_Scripting.descriptor = reinterpret_cast<PIDescriptorHandle>(NewHandle(descriptor));
}

const FakeDescriptor* FakeHost::Recorded() const
{
    auto* d = reinterpret_cast<FakeDescriptor*>(m_Scripting.descriptor);
    // The pointer is only compared, not followed, so a null or already disposed handle gives null.
    // If the plug-in recorded nothing new, this is still the descriptor given to SetDescriptor.
    return m_Handles.count(d) ? d : nullptr;
}

// Zero means the operation works. The lookup changes nothing, so a failure stays in force for
// later calls until the test removes it from m_Failures.
int32_t FakeHost::Failure(const char* operation) const
{
    const auto found = m_Failures.find(operation);
    return found == m_Failures.end() ? 0 : found->second;
}

FakeDescriptor* FakeHost::NewHandle(const FakeDescriptor& contents)
{
    auto* d = new FakeDescriptor(contents);
    m_Handles.insert(d);
    return d;
}

void FakeHost::DisposeHandle(Handle handle)
{
    auto* d = reinterpret_cast<FakeDescriptor*>(handle);
    // Null is counted apart from real disposals, so a test can tell the two cases apart.
    if (d == nullptr) {
        ++m_iDisposedNull;
        return;
    }
    // Only a handle still in the set is deleted and counted. Disposing of the same one twice finds
    // nothing the second time, and m_iDisposed stays as it was.
    if (m_Handles.erase(d)) {
        ++m_iDisposed;
        delete d;
    }
}
