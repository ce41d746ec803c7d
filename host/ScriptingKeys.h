// The plug-ins' parameters in the scripting descriptor and in the remembered settings, driven by
// each engine's parameter tables: which keys exist, how each is read and written, the order of
// the registry's key list and which keys a recorded action carries.
//
// Block is the start flow's parameter block: `params` (the engine's record) followed by
// `settings` (its PluginSettings).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/ParameterInfo.h"
#include "host/GetKeys.h"
#include "host/HostInterface.h"
#include "host/PutKeys.h"

template <class Params, class Settings>
struct ParameterBlock {
    Params params;
    Settings settings;
};

template <class Params, class Settings>
struct KeyTables {
    std::span<const ParameterInfo<Params>> params;
    std::span<const ParameterInfo<Settings>> settings;
    const char* uuid; // registry key of the remembered settings
    // A boolean scripting key that asks for the settings to be suggested from the host's image
    // (read from the scripting descriptor only, never recorded nor remembered); 0 for none.
    uint32_t suggestKey = 0;
};

// What a scripting descriptor asked for besides the values it set: whether the settings are to be
// suggested from the image, and which of the record's rows it named, so that those keep the
// descriptor's values over a suggestion.
template <class Params>
struct ScriptedRequest {
    bool suggest = false;
    Params given{}; // the record as the descriptor left it
    std::vector<const ParameterInfo<Params>*> rows;

    void ApplyGiven(Params& params) const
    {
        for (const ParameterInfo<Params>* row : rows)
            row->Set(params, row->Get(given));
    }
};

namespace keys_detail {

template <class Record>
void ReadRow(GetKeys& reader, const ParameterInfo<Record>& row, Record& record)
{
    const bool negated = row.scripting.negatedKey != 0 && reader.CurrentKey() == row.scripting.negatedKey;
    double value = 0;
    switch (row.type) {
    case ValueType::Float:
        value = reader.GetFloat();
        break;
    case ValueType::Percent:
        value = reader.GetPercent();
        break;
    case ValueType::Integer:
        value = reader.GetInteger();
        break;
    case ValueType::Boolean:
        value = reader.GetBoolean() ? 1 : 0;
        break;
    case ValueType::Enumeration: {
        const DescEnum code = reader.GetEnumerated();
        value = 0; // a value not in the list
        if (row.enumeration != nullptr)
            for (size_t i = 0; i < row.enumeration->values.size(); ++i)
                if (row.enumeration->values[i] == code) {
                    value = static_cast<double>(i);
                    break;
                }
        break;
    }
    }
    row.Set(record, negated ? -value : value);
}

template <class Record>
const ParameterInfo<Record>* ReadKey(GetKeys& reader, std::span<const ParameterInfo<Record>> table, Record& record)
{
    const ParameterInfo<Record>* row = FindByKey(table, reader.CurrentKey());
    if (row != nullptr)
        ReadRow(reader, *row, record);
    return row;
}

template <class Record>
void WriteRow(PutKeys& writer, const ParameterInfo<Record>& row, const Record& record)
{
    const ScriptingInfo& s = row.scripting;
    const double value = row.Get(record);
    switch (row.type) {
    case ValueType::Float:
        writer.PutFloat(s.key, static_cast<float>(value), s.unit);
        break;
    case ValueType::Percent:
        // A row with a negated key writes that key, with the value negated, when the value is not positive.
        if (s.negatedKey != 0 && !(value > 0))
            writer.PutPercent(s.negatedKey, static_cast<float>(-value));
        else
            writer.PutPercent(s.key, static_cast<float>(value));
        break;
    case ValueType::Integer:
        writer.PutInteger(s.key, static_cast<int32_t>(value));
        break;
    case ValueType::Boolean:
        writer.PutBoolean(s.key, value != 0);
        break;
    case ValueType::Enumeration: {
        const EnumerationInfo* e = row.enumeration;
        if (e == nullptr || e->values.empty())
            break;
        const size_t position = value >= 0 && value < static_cast<double>(e->values.size()) ? static_cast<size_t>(value)
                                                                                            : 0;
        writer.PutEnum(s.key, e->values[position], e->type);
        break;
    }
    }
}

// Whether a recorded action carries the row's value.
template <class Record>
bool IsScripted(const ParameterInfo<Record>& row, const Record& record)
{
    const Recorded when = row.scripting.recorded;
    return when == Recorded::Always || (when == Recorded::WhenChanged && row.DiffersFromDefault(record));
}

template <class Record>
void WriteRows(PutKeys& writer, std::span<const ParameterInfo<Record>> table, const Record& record, bool scripting)
{
    ForEachByRank(
        table, [](const ParameterInfo<Record>& row) { return row.scripting.key != 0 ? row.scripting.order : 0; },
        [&](const ParameterInfo<Record>& row) {
            if (scripting && !IsScripted(row, record))
                return;
            WriteRow(writer, row, record);
        });
}

} // namespace keys_detail

// The record as a replay of its scripting descriptor reads it: every percent row the descriptor
// carries through that percent and back (the other types travel unchanged; a row left out is
// at its default, which the replay sets).
template <class Record>
void AsScripted(Record& record, std::span<const ParameterInfo<Record>> table)
{
    for (const ParameterInfo<Record>& row : table)
        if (row.scripting.key != 0 && row.type == ValueType::Percent && keys_detail::IsScripted(row, record)) {
            const float value = static_cast<float>(row.Get(record));
            const bool negated = row.scripting.negatedKey != 0 && !(value > 0);
            const float carried = FractionOfScriptingPercent(ScriptingPercent(negated ? -value : value));
            row.Set(record, negated ? -carried : carried);
        }
}

// The key reader: acts on every key the tables know; other keys are skipped. With a request, the
// suggestion key is read into it and the parameter rows read are listed in it.
template <class Params, class Settings>
void ReadKeys(GetKeys& reader, const KeyTables<Params, Settings>& tables, ParameterBlock<Params, Settings>& block,
              ScriptedRequest<Params>* request = nullptr)
{
    DescType type = 0;
    while (reader.NextKey(type)) {
        if (request != nullptr && tables.suggestKey != 0 && reader.CurrentKey() == tables.suggestKey) {
            request->suggest = reader.GetBoolean();
        } else if (const auto* row = keys_detail::ReadKey(reader, tables.params, block.params)) {
            if (request != nullptr)
                request->rows.push_back(row);
        } else {
            keys_detail::ReadKey(reader, tables.settings, block.settings);
        }
    }
    if (request != nullptr)
        request->given = block.params;
}

// Every key, in the registry's order: the parameters' rows by rank, then the settings' rows.
template <class Params, class Settings>
void WriteRegistryKeys(PutKeys& writer, const KeyTables<Params, Settings>& tables,
                       const ParameterBlock<Params, Settings>& block)
{
    keys_detail::WriteRows(writer, tables.params, block.params, false);
    keys_detail::WriteRows(writer, tables.settings, block.settings, false);
}

// The keys a recorded action carries: the parameters' rows that are always recorded, and those
// recorded when changed whose value differs from the default. Settings are never recorded.
template <class Params, class Settings>
void WriteScriptingKeys(PutKeys& writer, const KeyTables<Params, Settings>& tables,
                        const ParameterBlock<Params, Settings>& block)
{
    keys_detail::WriteRows(writer, tables.params, block.params, true);
    keys_detail::WriteRows(writer, tables.settings, block.settings, true);
}

// The four operations of the start flow. Each does nothing at all without a basic suite.
template <class Params, class Settings>
void ReadRememberedSettings(FilterRecord& record, const KeyTables<Params, Settings>& tables,
                            ParameterBlock<Params, Settings>& block)
{
    if (record.sSPBasic == nullptr)
        return;
    GetKeysRegistry reader(record.sSPBasic, tables.uuid);
    ReadKeys(reader, tables, block);
}

// A descriptor with at least one key first puts the parameter record (not the settings) back to
// its defaults, so an action replays exactly what it recorded. The descriptor is consumed.
template <class Params, class Settings>
ScriptedRequest<Params> ReadScriptingParameters(FilterRecord& record, const KeyTables<Params, Settings>& tables,
                                                ParameterBlock<Params, Settings>& block)
{
    ScriptedRequest<Params> request;
    if (record.sSPBasic == nullptr)
        return request;
    GetKeysAction reader(record);
    DescType type = 0;
    if (reader.IsActive() && reader.NextKey(type)) {
        reader.Rewind();
        SetDefaults(block.params, tables.params);
        ReadKeys(reader, tables, block, &request);
    }
    return request;
}

template <class Params, class Settings>
void WriteRememberedSettings(FilterRecord& record, const KeyTables<Params, Settings>& tables,
                             const ParameterBlock<Params, Settings>& block)
{
    if (record.sSPBasic == nullptr)
        return;
    PutKeysRegistry writer(record.sSPBasic, tables.uuid);
    WriteRegistryKeys(writer, tables, block);
    writer.Commit();
}

template <class Params, class Settings>
void WriteScriptingParameters(FilterRecord& record, const KeyTables<Params, Settings>& tables,
                              const ParameterBlock<Params, Settings>& block)
{
    if (record.sSPBasic == nullptr)
        return;
    PutKeysAction writer(record);
    WriteScriptingKeys(writer, tables, block);
    writer.Commit();
}
