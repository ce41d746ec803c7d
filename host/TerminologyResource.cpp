#include "host/TerminologyResource.h"

#include "host/ResourceBytes.h"

namespace {

// The smallest encodings, for checking counts against the bytes left.
constexpr size_t kMinSuiteBytes = 1 + 1 + 4 + 2 + 2 + 2 + 2 + 2 + 2;
constexpr size_t kMinEventBytes = 1 + 1 + 4 + 4 + 4 + 1 + 2 + 4 + 1 + 2 + 2;
constexpr size_t kMinParameterBytes = 1 + 4 + 4 + 1 + 2;
constexpr size_t kMinEnumerationBytes = 4 + 2;
constexpr size_t kMinEnumValueBytes = 1 + 4 + 1;

using resource_bytes::Reader;
using resource_bytes::Writer;

int16_t Count16(size_t count, const char* what)
{
    if (count > 0x7fff)
        throw Exception(std::string("terminology: too many ") + what);
    return static_cast<int16_t>(count);
}

// A parameter, the reply and the direct parameter all end in a type, its description and flags;
// what names the one being read or written ("parameter", "reply", "direct parameter").
void ReadTyped(Reader& in, const std::string& what, uint32_t& type, std::string& description, uint16_t& flags)
{
    type = in.U32(what + " type");
    description = in.PascalString(what + " description");
    flags = in.U16(what + " flags");
}

void WriteTyped(Writer& out, const std::string& what, uint32_t type, const std::string& description, uint16_t flags)
{
    out.U32(type);
    out.PascalString(description, what + " description");
    out.U16(flags);
}

TerminologyParameter ReadParameter(Reader& in)
{
    TerminologyParameter p;
    p.name = in.PascalString("parameter name");
    p.key = in.U32("parameter key");
    ReadTyped(in, "parameter", p.type, p.description, p.flags);
    return p;
}

TerminologyEnum ReadEnumeration(Reader& in)
{
    TerminologyEnum e;
    e.type = in.U32("enumeration type");
    const size_t at = in.Offset();
    const size_t count = in.Count(in.I16("enumeration value count"), kMinEnumValueBytes, "enumeration values", at);
    for (size_t i = 0; i < count; ++i) {
        TerminologyEnumValue v;
        v.name = in.PascalString("enumeration value name");
        v.id = in.U32("enumeration value id");
        v.description = in.PascalString("enumeration value description");
        e.values.push_back(std::move(v));
    }
    return e;
}

} // namespace

std::vector<uint8_t> EncodeTerminology(const TerminologyInfo& info)
{
    Writer out;
    out.I16(1);
    out.U8(static_cast<uint8_t>(info.versionMajor));
    out.U8(static_cast<uint8_t>(info.versionMinor));
    out.I16(static_cast<int16_t>(info.language));
    out.I16(static_cast<int16_t>(info.script));
    out.I16(1); // one suite
    out.PascalString(info.suiteName, "suite name");
    out.PascalString(info.suiteDescription, "suite description");
    out.U32(info.suiteId);
    out.I16(static_cast<int16_t>(info.suiteLevel));
    out.I16(static_cast<int16_t>(info.suiteVersion));
    out.I16(1); // one event
    out.PascalString(info.eventName, "event name");
    out.PascalString(info.eventDescription, "event description");
    out.U32(info.eventClass);
    out.U32(info.eventId);
    WriteTyped(out, "reply", info.replyType, info.replyDescription, info.replyFlags);
    WriteTyped(out, "direct parameter", info.directType, info.directDescription, info.directFlags);
    out.I16(Count16(info.parameters.size(), "parameters"));
    for (const TerminologyParameter& p : info.parameters) {
        out.PascalString(p.name, "parameter name");
        out.U32(p.key);
        WriteTyped(out, "parameter", p.type, p.description, p.flags);
    }
    out.I16(0); // classes
    out.I16(0); // comparison operators
    out.I16(Count16(info.enumerations.size(), "enumerations"));
    for (const TerminologyEnum& e : info.enumerations) {
        out.U32(e.type);
        out.I16(Count16(e.values.size(), "enumeration values"));
        for (const TerminologyEnumValue& v : e.values) {
            out.PascalString(v.name, "enumeration value name");
            out.U32(v.id);
            out.PascalString(v.description, "enumeration value description");
        }
    }
    return out.Take();
}

TerminologyInfo DecodeTerminology(std::span<const uint8_t> bytes)
{
    Reader in(bytes, "terminology");
    TerminologyInfo info;
    in.Skip(2, "reserved word");
    info.versionMajor = in.U8("major version");
    info.versionMinor = in.U8("minor version");
    info.language = in.I16("language");
    info.script = in.I16("script");
    size_t at = in.Offset();
    const size_t suites = in.Count(in.I16("suite count"), kMinSuiteBytes, "suites", at);
    if (suites == 0)
        in.Fail("no suite", at);
    for (size_t s = 0; s < suites; ++s) {
        // Only the first suite and its first event are kept; the others are read into scratch and
        // dropped, so that every suite and event is read by the same lines.
        const bool first = s == 0;
        TerminologyInfo otherSuite;
        TerminologyInfo& suite = first ? info : otherSuite;
        suite.suiteName = in.PascalString("suite name");
        suite.suiteDescription = in.PascalString("suite description");
        suite.suiteId = in.U32("suite id");
        suite.suiteLevel = in.I16("suite level");
        suite.suiteVersion = in.I16("suite version");
        at = in.Offset();
        const size_t events = in.Count(in.I16("event count"), kMinEventBytes, "events", at);
        if (first && events == 0)
            in.Fail("no event in the first suite", at);
        for (size_t e = 0; e < events; ++e) {
            TerminologyInfo otherEvent;
            TerminologyInfo& event = first && e == 0 ? info : otherEvent;
            event.eventName = in.PascalString("event name");
            event.eventDescription = in.PascalString("event description");
            event.eventClass = in.U32("event class");
            event.eventId = in.U32("event id");
            ReadTyped(in, "reply", event.replyType, event.replyDescription, event.replyFlags);
            ReadTyped(in, "direct parameter", event.directType, event.directDescription, event.directFlags);
            at = in.Offset();
            const size_t count = in.Count(in.I16("parameter count"), kMinParameterBytes, "parameters", at);
            for (size_t i = 0; i < count; ++i)
                event.parameters.push_back(ReadParameter(in));
        }
        at = in.Offset();
        const int16_t classes = in.I16("class count");
        if (classes != 0)
            in.Fail(std::to_string(classes) + " classes (this host reads none)", at);
        at = in.Offset();
        const int16_t comparisons = in.I16("comparison operator count");
        if (comparisons != 0)
            in.Fail(std::to_string(comparisons) + " comparison operators (this host reads none)", at);
        at = in.Offset();
        const size_t enumerations = in.Count(in.I16("enumeration count"), kMinEnumerationBytes, "enumerations", at);
        for (size_t i = 0; i < enumerations; ++i)
            suite.enumerations.push_back(ReadEnumeration(in));
    }
    return info;
}

const TerminologyParameter* TerminologyInfo::FindParameter(std::string_view parameterName) const
{
    for (const TerminologyParameter& p : parameters)
        if (p.name == parameterName)
            return &p;
    return nullptr;
}

const TerminologyParameter* TerminologyInfo::FindParameterByKey(uint32_t key) const
{
    for (const TerminologyParameter& p : parameters)
        if (p.key == key)
            return &p;
    return nullptr;
}

const TerminologyEnum* TerminologyInfo::FindEnumeration(uint32_t enumType) const
{
    for (const TerminologyEnum& e : enumerations)
        if (e.type == enumType)
            return &e;
    return nullptr;
}
