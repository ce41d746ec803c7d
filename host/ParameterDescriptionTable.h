// A plug-in's parameter descriptions (host/ParameterDescriptions.h) taken from its parameter tables,
// at build time: one entry per scripting key in the remembered-settings order, and the negated
// form of a key right after it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/ParameterInfo.h"
#include "host/ParameterDescriptions.h"

// "initial_gaussian" and "alt. amplitude" become "initial-gaussian" and "alt-amplitude".
inline std::string ShellName(std::string name)
{
    std::string out;
    for (char c : name) {
        if (c == '_' || c == ' ')
            c = '-';
        if (c == '.' || (c == '-' && (out.empty() || out.back() == '-')))
            continue;
        out += c;
    }
    return out;
}

template <class Record>
void AppendParameterDescriptions(std::span<const ParameterInfo<Record>> table,
                                 std::vector<ParameterDescription>& descriptions)
{
    ForEachByRank(
        table, [](const ParameterInfo<Record>& row) { return row.scripting.key != 0 ? row.scripting.order : 0; },
        [&](const ParameterInfo<Record>& row) {
            ParameterDescription d;
            d.key = row.scripting.key;
            const bool percent = row.type == ValueType::Percent;
            d.flags = percent ? kParameterPercent : 0;
            if (row.scripting.recorded != Recorded::Never)
                d.flags |= kParameterRecorded;
            d.unit = percent ? FourCC("#Prc") : row.scripting.unit;
            d.defaultValue = row.defaultValue;
            if (row.dialog.control == DialogControl::Edit) {
                if (row.dialog.hasMinimum)
                    d.flags |= kParameterHasMinimum;
                if (row.dialog.hasMaximum)
                    d.flags |= kParameterHasMaximum;
                d.minimum = row.dialog.minimum;
                d.maximum = row.dialog.maximum;
                d.wheelStep = row.dialog.wheelStep;
            }
            d.shellName = ShellName(row.name);
            descriptions.push_back(d);
            if (row.scripting.negatedKey != 0) {
                // The same field under its other key: the value negated, no limits of its own.
                ParameterDescription negated;
                negated.key = row.scripting.negatedKey;
                negated.flags = static_cast<uint8_t>((d.flags & (kParameterPercent | kParameterRecorded)) |
                                                     kParameterNegated);
                negated.unit = d.unit;
                negated.defaultValue = -row.defaultValue;
                negated.shellName = ShellName(row.scripting.negatedName);
                descriptions.push_back(negated);
            }
        });
}
