// Checks of a parameter table against its record, shared by the engines' tests: every row names a
// field at the expected offset with a storage matching its value type and the expected default, the
// rows cover the whole record but its padding, and the columns that other code reads as lists
// (ranks, keys, control ids, enumerations, limits) are consistent.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/ParameterInfo.h"

// Compares a table of parameter rows with the record it describes, using expectations that the
// test writes out by hand. ExpectTableMatchesLayout walks both lists in step and marks the
// record's bytes as rows claim them, relying on FieldOffset and FieldSize to turn a row's member
// pointer into a byte range. ExpectRanksArePermutation and ExpectColumnsConsistent need no
// expected list: they check that the table's columns agree with each other. Failures are reported
// through gtest with the row's name as trace.
struct ExpectedField {
    const char* name;
    size_t offset;
    ValueType type;
    float defaultValue;
    const char* key; // "" for none
    int keyOrder;    // position in the remembered-settings key list, 0 for none
};

inline std::string KeyText(uint32_t key)
{
    std::string text;
    // Takes the highest byte first: 0x616D7455 gives 0x61, 0x6D, 0x74 and 0x55, which is "amtU".
    // The shift binds tighter than the mask.
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>(key >> shift & 0xFF);
    return text;
}

template <class Record>
size_t FieldOffset(const FieldRef<Record>& field)
{
    // A member pointer held in a variable cannot be given to offsetof, so the distance is measured
    // on a real object. One of the field's three pointers must be set, since the last branch uses
    // pByte without testing it.
    static const Record record{};
    const void* address = field.pFloat     ? static_cast<const void*>(&(record.*field.pFloat))
                          : field.pInteger ? static_cast<const void*>(&(record.*field.pInteger))
                                           : static_cast<const void*>(&(record.*field.pByte));
    return static_cast<size_t>(static_cast<const unsigned char*>(address) -
                               reinterpret_cast<const unsigned char*>(&record));
}

template <class Record>
size_t FieldSize(const FieldRef<Record>& field)
{
    return field.pFloat ? sizeof(float) : field.pInteger ? sizeof(int32_t) : sizeof(uint8_t);
}

// `paddingBytes`: the bytes of the record that no row names.
template <class Record>
void ExpectTableMatchesLayout(std::span<const ParameterInfo<Record>> table, std::span<const ExpectedField> expected,
                              size_t paddingBytes)
{
    // The loop indexes expected with the table's index, so unequal sizes must end the function
    // here.
    ASSERT_EQ(table.size(), expected.size());
    std::vector<bool> covered(sizeof(Record), false);
    size_t coveredBytes = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const ParameterInfo<Record>& row = table[i];
        const ExpectedField& want = expected[i];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(row.name, want.name);
        // Each !! yields 0 or 1, so the sum counts the pointers that are set: 0 for a row without
        // a field, 2 for one that names two.
        EXPECT_EQ(int(!!row.field.pFloat) + int(!!row.field.pInteger) + int(!!row.field.pByte), 1);
        EXPECT_EQ(row.type, want.type);
        switch (row.type) {
        case ValueType::Float:
        case ValueType::Percent:
            EXPECT_TRUE(row.field.pFloat);
            break;
        case ValueType::Integer:
        case ValueType::Enumeration:
            EXPECT_TRUE(row.field.pInteger);
            break;
        case ValueType::Boolean:
            EXPECT_TRUE(row.field.pByte);
            break;
        }
        const size_t offset = FieldOffset(row.field), size = FieldSize(row.field);
        EXPECT_EQ(offset, want.offset);
        // Stops before the loop below would index covered past its end.
        ASSERT_LE(offset + size, sizeof(Record));
        for (size_t b = offset; b < offset + size; ++b) {
            EXPECT_FALSE(covered[b]) << "byte " << b << " named twice";
            covered[b] = true;
        }
        coveredBytes += size;
        // An exact comparison, so the expected default must be the very float the table holds, not
        // a rounded one.
        EXPECT_EQ(row.defaultValue, want.defaultValue);
        EXPECT_EQ(row.scripting.key ? KeyText(row.scripting.key) : std::string(), want.key);
        EXPECT_EQ(row.scripting.order, want.keyOrder);
    }
    // For example, a float, an int32_t and one byte cover 9 bytes, and with 3 of padding that
    // makes a record of 12. A field added to the record without a row leaves the sum short, unless
    // it lies within the padding.
    EXPECT_EQ(coveredBytes + paddingBytes, sizeof(Record));
}

// The ranks of one column: 1 … n without gaps or repeats over the rows that have one.
template <class Record, class Rank>
void ExpectRanksArePermutation(std::span<const ParameterInfo<Record>> table, Rank rank)
{
    std::vector<int> ranks;
    for (const ParameterInfo<Record>& row : table)
        if (rank(row) != 0)
            ranks.push_back(rank(row));
    const std::set<int> distinct(ranks.begin(), ranks.end());
    EXPECT_EQ(distinct.size(), ranks.size()) << "a rank given twice";
    if (!distinct.empty()) {
        EXPECT_EQ(*distinct.begin(), 1);
        // n distinct whole numbers with smallest 1 and largest n can only be 1 … n. Ranks 1, 2, 4
        // fail here because 4 is not 3; ranks 1, 2, 2 already fail at the count above. A column
        // without ranks passes.
        EXPECT_EQ(*distinct.rbegin(), static_cast<int>(distinct.size()));
    }
}

// The two sets belong to the caller and grow with each call, so passing the same sets for several
// tables also finds keys and control ids shared between those tables.
template <class Record>
void ExpectColumnsConsistent(std::span<const ParameterInfo<Record>> table, std::set<uint32_t>& keys,
                             std::set<int32_t>& controlIds)
{
    for (const ParameterInfo<Record>& row : table) {
        SCOPED_TRACE(row.name);
        const ScriptingInfo& s = row.scripting;
        if (s.key) {
            EXPECT_TRUE(keys.insert(s.key).second) << "key " << KeyText(s.key) << " used twice";
            EXPECT_GT(s.order, 0);
        } else {
            EXPECT_EQ(s.order, 0);
            EXPECT_EQ(s.recorded, Recorded::Never) << "recorded without a key";
            EXPECT_EQ(s.negatedKey, 0u);
        }
        if (s.negatedKey) {
            EXPECT_TRUE(keys.insert(s.negatedKey).second) << "key " << KeyText(s.negatedKey) << " used twice";
        }
        // Comparing two conditions checks both directions: a scripted float without a unit fails,
        // and so does a unit on a percent, an integer or an unscripted row.
        EXPECT_EQ(s.unit != 0, s.key != 0 && row.type == ValueType::Float) << "a unit belongs to scripted floats";

        switch (row.option.form) {
        case OptionForm::None:
            EXPECT_EQ(row.option.order, 0);
            break;
        case OptionForm::Value:
            EXPECT_NE(row.type, ValueType::Boolean);
            EXPECT_GT(row.option.order, 0);
            EXPECT_EQ(row.option.text[0], '-');
            break;
        case OptionForm::Flag:
            EXPECT_EQ(row.type, ValueType::Boolean);
            EXPECT_GT(row.option.order, 0);
            EXPECT_EQ(row.option.text[0], '-');
            break;
        }

        const DialogInfo& d = row.dialog;
        EXPECT_EQ(d.control == DialogControl::None, d.controlId == 0);
        if (d.controlId) {
            EXPECT_TRUE(controlIds.insert(d.controlId).second) << "control " << d.controlId << " used twice";
        }
        if (d.control == DialogControl::Edit) {
            EXPECT_TRUE(row.type == ValueType::Float || row.type == ValueType::Percent ||
                        row.type == ValueType::Integer);
            // With a step of 0 the wheel would leave the edit where it is.
            EXPECT_GT(d.wheelStep, 0.0f);
        }
        if (d.control == DialogControl::CheckBox) {
            EXPECT_EQ(row.type, ValueType::Boolean);
        }
        if (d.hasMinimum && d.hasMaximum) {
            EXPECT_LT(d.minimum, d.maximum);
        }
        // The list controls and the typed threads numbers have limits that the default may lie
        // outside of ("Auto" is 0); an edit's default lies within its own limits.
        if (d.control == DialogControl::Edit) {
            if (d.hasMinimum) {
                EXPECT_GE(row.defaultValue, d.minimum);
            }
            if (d.hasMaximum) {
                EXPECT_LE(row.defaultValue, d.maximum);
            }
        }

        EXPECT_EQ(row.enumeration != nullptr, row.type == ValueType::Enumeration);
        if (row.enumeration) {
            const EnumerationInfo& e = *row.enumeration;
            EXPECT_FALSE(e.names.empty());
            EXPECT_EQ(e.type != 0, s.key != 0) << "a scripted enumeration needs its type, and only it";
            if (e.type) {
                EXPECT_EQ(e.values.size(), e.names.size());
            } else {
                EXPECT_TRUE(e.values.empty());
            }
            // The default is an index into the names: with three names it may be 0, 1 or 2. A list
            // control must then have the limits 0 and 2, as checked below.
            EXPECT_LT(row.defaultValue, static_cast<float>(e.names.size()));
            if (d.control == DialogControl::List) {
                EXPECT_TRUE(d.hasMinimum && d.hasMaximum);
                EXPECT_EQ(d.minimum, 0.0f);
                EXPECT_EQ(d.maximum, static_cast<float>(e.names.size() - 1));
            }
        }
    }
}
