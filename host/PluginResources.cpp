#include "host/PluginResources.h"

#include "common/Exception.h"

using plist::FourCC;
using plist::FourCCText;
using plist::Property;
using plist::Value;

namespace {

const Value& Find(const std::vector<Property>& properties, const char* key, const char* resource)
{
    for (const Property& property : properties)
        if (property.vendor == kResourceVendor && property.key == FourCC(key) && property.id == 0)
            return property.value;
    throw Exception(std::string(resource) + ": property \"" + key + "\" is missing");
}

std::string Name(const char* resource, const char* key, const char* field)
{
    return std::string(resource) + " \"" + key + "\" " + field;
}

} // namespace

std::vector<plist::Property> PiplProperties(const PiplInfo& info)
{
    using plist::Value;
    std::vector<Value> cases;
    for (const PiplFilterCase& c : info.filterCases)
        cases.push_back(Value::List(
            {Value::Int(c.inputHandling), Value::Int(c.outputHandling), Value::Int(c.flags), Value::Int(c.reserved)}));
    auto property = [](const char* key, Value value) {
        return plist::Property{kResourceVendor, plist::FourCC(key), 0, std::move(value)};
    };
    std::vector<plist::Property> out;
    out.push_back(property("kind", Value::Int(info.kind)));
    out.push_back(property("name", Value::Str(info.name)));
    out.push_back(property("catg", Value::Str(info.category)));
    out.push_back(property("vers", Value::Int(info.version)));
    out.push_back(property("8664", Value::Str(info.entryPoint)));
    out.push_back(property("mode", Value::Int(info.modes)));
    out.push_back(property("hstm", Value::List({Value::Int(info.terminologyVersion), Value::Int(info.terminologyClass),
                                                Value::Int(info.terminologyEvent), Value::Int(info.terminologyResource),
                                                Value::Str(info.scope)})));
    out.push_back(property("enbl", Value::Str(info.enableExpression)));
    out.push_back(property("ms32", Value::List({Value::Int(info.maxHeight), Value::Int(info.maxWidth)})));
    out.push_back(property("fici", Value::List(std::move(cases))));
    return out;
}

std::vector<plist::Property> TerminologyProperties(const TerminologyInfo& info)
{
    using plist::Value;
    auto property = [](const char* key, Value value) {
        return plist::Property{kResourceVendor, plist::FourCC(key), 0, std::move(value)};
    };
    std::vector<Value> parameters;
    for (const TerminologyParameter& p : info.parameters)
        parameters.push_back(Value::List({Value::Str(p.name), Value::Int(p.key), Value::Int(p.type),
                                          Value::Str(p.description), Value::Int(p.flags)}));
    std::vector<Value> enumerations;
    for (const TerminologyEnum& e : info.enumerations) {
        std::vector<Value> values;
        for (const TerminologyEnumValue& v : e.values)
            values.push_back(Value::List({Value::Str(v.name), Value::Int(v.id), Value::Str(v.description)}));
        enumerations.push_back(Value::List({Value::Int(e.type), Value::List(std::move(values))}));
    }
    std::vector<plist::Property> out;
    out.push_back(property("vers", Value::List({Value::Int(info.versionMajor), Value::Int(info.versionMinor)})));
    out.push_back(property("lang", Value::Int(info.language)));
    out.push_back(property("scpt", Value::Int(info.script)));
    out.push_back(property("suit", Value::List({Value::Str(info.suiteName), Value::Str(info.suiteDescription),
                                                Value::Int(info.suiteId), Value::Int(info.suiteLevel),
                                                Value::Int(info.suiteVersion)})));
    out.push_back(property("evnt", Value::List({Value::Str(info.eventName), Value::Str(info.eventDescription),
                                                Value::Int(info.eventClass), Value::Int(info.eventId),
                                                Value::Int(info.replyType), Value::Int(info.replyFlags),
                                                Value::Int(info.directType), Value::Int(info.directFlags)})));
    out.push_back(property("parm", Value::List(std::move(parameters))));
    out.push_back(property("enum", Value::List(std::move(enumerations))));
    return out;
}

PiplInfo DecodePipl(std::span<const uint8_t> bytes)
{
    static const char* const kWhat = "plug-in property list";
    const std::vector<Property> properties = plist::Decode(bytes.data(), bytes.size());
    auto find = [&](const char* key) -> const Value& { return Find(properties, key, kWhat); };
    auto name = [&](const char* key, const char* field = "") { return Name(kWhat, key, field); };

    PiplInfo info;
    info.kind = find("kind").AsCode(name("kind"));
    info.name = find("name").AsString(name("name"));
    info.category = find("catg").AsString(name("catg"));
    info.version = find("vers").AsCode(name("vers"));
    info.entryPoint = find("8664").AsString(name("8664"));
    info.modes = find("mode").AsCode(name("mode"));
    const auto& terminology = find("hstm").AsList(name("hstm"), 5);
    info.terminologyVersion = terminology[0].AsInt32(name("hstm", "version"));
    info.terminologyClass = terminology[1].AsCode(name("hstm", "class"));
    info.terminologyEvent = terminology[2].AsCode(name("hstm", "event"));
    info.terminologyResource = terminology[3].AsInt32(name("hstm", "resource"));
    info.scope = terminology[4].AsString(name("hstm", "scope"));
    info.enableExpression = find("enbl").AsString(name("enbl"));
    const auto& size = find("ms32").AsList(name("ms32"), 2);
    info.maxHeight = size[0].AsInt32(name("ms32", "height"));
    info.maxWidth = size[1].AsInt32(name("ms32", "width"));
    for (const Value& entry : find("fici").AsList(name("fici"), kFilterCaseCount)) {
        const auto& c = entry.AsList(name("fici", "entry"), 4);
        info.filterCases.push_back({c[0].AsInt32(name("fici", "input handling")),
                                    c[1].AsInt32(name("fici", "output handling")), c[2].AsInt32(name("fici", "flags")),
                                    c[3].AsInt32(name("fici", "reserved"))});
    }
    return info;
}

TerminologyInfo DecodeTerminology(std::span<const uint8_t> bytes)
{
    static const char* const kWhat = "terminology";
    const std::vector<Property> properties = plist::Decode(bytes.data(), bytes.size());
    auto find = [&](const char* key) -> const Value& { return Find(properties, key, kWhat); };
    auto name = [&](const char* key, const char* field = "") { return Name(kWhat, key, field); };

    TerminologyInfo info;
    const auto& version = find("vers").AsList(name("vers"), 2);
    info.versionMajor = version[0].AsInt32(name("vers", "major"));
    info.versionMinor = version[1].AsInt32(name("vers", "minor"));
    info.language = find("lang").AsInt32(name("lang"));
    info.script = find("scpt").AsInt32(name("scpt"));
    const auto& suite = find("suit").AsList(name("suit"), 5);
    info.suiteName = suite[0].AsString(name("suit", "name"));
    info.suiteDescription = suite[1].AsString(name("suit", "description"));
    info.suiteId = suite[2].AsCode(name("suit", "id"));
    info.suiteLevel = suite[3].AsInt32(name("suit", "level"));
    info.suiteVersion = suite[4].AsInt32(name("suit", "version"));
    const auto& event = find("evnt").AsList(name("evnt"), 8);
    info.eventName = event[0].AsString(name("evnt", "name"));
    info.eventDescription = event[1].AsString(name("evnt", "description"));
    info.eventClass = event[2].AsCode(name("evnt", "class"));
    info.eventId = event[3].AsCode(name("evnt", "id"));
    info.replyType = event[4].AsCode(name("evnt", "reply type"));
    info.replyFlags = event[5].AsInt32(name("evnt", "reply flags"));
    info.directType = event[6].AsCode(name("evnt", "direct parameter type"));
    info.directFlags = event[7].AsInt32(name("evnt", "direct parameter flags"));
    for (const Value& entry : find("parm").AsList(name("parm"))) {
        const auto& p = entry.AsList(name("parm", "entry"), 5);
        info.parameters.push_back({p[0].AsString(name("parm", "name")), p[1].AsCode(name("parm", "key")),
                                   p[2].AsCode(name("parm", "type")), p[3].AsString(name("parm", "description")),
                                   p[4].AsInt32(name("parm", "flags"))});
    }
    for (const Value& entry : find("enum").AsList(name("enum"))) {
        const auto& e = entry.AsList(name("enum", "entry"), 2);
        TerminologyEnum enumeration;
        enumeration.type = e[0].AsCode(name("enum", "type"));
        for (const Value& v : e[1].AsList(name("enum", "values"))) {
            const auto& value = v.AsList(name("enum", "value"), 3);
            enumeration.values.push_back({value[0].AsString(name("enum", "value name")),
                                          value[1].AsCode(name("enum", "value id")),
                                          value[2].AsString(name("enum", "value description"))});
        }
        info.enumerations.push_back(std::move(enumeration));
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

const TerminologyEnum* TerminologyInfo::FindEnumeration(uint32_t enumType) const
{
    for (const TerminologyEnum& e : enumerations)
        if (e.type == enumType)
            return &e;
    return nullptr;
}
