/*
 * Checks the sharpening's parameter and settings tables against hand-written field lists, and
 * default-made records against literal values. The lists and literals are written out separately
 * from the tables, so a changed default, key or rank has to be changed here too. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <set>

#include "acutix/SharpenParameters.h"
#include "tests/support/ParameterTableChecks.h"

namespace acutix {
namespace {

// The record layouts and defaults as they were before the tables; the key order is the
// remembered-settings list. One row per line, as the record reads.
// clang-format off
constexpr ExpectedField kSharpenFields[] = {
    {"value_scale", 0, ValueType::Float, 1.0f, "", 0},
    {"radius", 4, ValueType::Float, 5.0f, "Rds ", 1},
    {"amount_plus", 8, ValueType::Float, 0.5f, "amtU", 2},
    {"amount_minus", 12, ValueType::Float, 0.0f, "amtD", 3},
    {"threshold", 16, ValueType::Percent, 0.0f, "Thsh", 5},
    {"gamma", 20, ValueType::Float, 1.8f, "Gmm ", 4},
    {"highlight", 24, ValueType::Percent, 1.0f, "higH", 6},
    {"light", 28, ValueType::Percent, 1.0f, "ligT", 7},
    {"midtone", 32, ValueType::Percent, 1.0f, "mdtN", 8},
    {"shadow", 36, ValueType::Percent, 1.0f, "shdW", 9},
};
// clang-format on
constexpr ExpectedField kSettingsFields[] = {
    {"threads", 0, ValueType::Integer, 0, "", 0},
    {"display", 4, ValueType::Enumeration, 0, "dspM", 1},
};

TEST(SharpenParameterTableTest, RowsMatchTheRecords)
{
    ExpectTableMatchesLayout(kSharpenParameterTable, std::span(kSharpenFields), 0);
    ExpectTableMatchesLayout(kPluginSettingsTable, std::span(kSettingsFields), 0);
}

TEST(SharpenParameterTableTest, ColumnsAreConsistent)
{
    // One key set goes through both tables, because ReadKeys tries the parameter table first: a
    // key present in both would never reach the settings.
    std::set<uint32_t> keys;
    std::set<int32_t> parameterControls, settingsControls;
    ExpectColumnsConsistent(kSharpenParameterTable, keys, parameterControls);
    ExpectColumnsConsistent(kPluginSettingsTable, keys, settingsControls);
    // Ranks are checked per table, since WriteRows walks each table on its own and the settings'
    // ranks start afresh.
    ExpectRanksArePermutation(kSharpenParameterTable, [](const auto& row) { return row.scripting.order; });
    ExpectRanksArePermutation(kPluginSettingsTable, [](const auto& row) { return row.scripting.order; });
    for (const int32_t id : settingsControls)
        EXPECT_FALSE(parameterControls.count(id)) << "control " << id << " used twice";
    // The sharpening holds every parameter but value_scale to the dialog's limits.
    for (const auto& row : kSharpenParameterTable)
        EXPECT_EQ(row.dialog.hasMinimum && row.dialog.hasMaximum, row.dialog.control == DialogControl::Edit)
            << row.name;
}

TEST(SharpenParameterTableTest, MadeRecordsHoldTheDefaults)
{
    // Garbage first, so a field the constructor missed shows.
    alignas(SharpenParameters) unsigned char storage[sizeof(SharpenParameters)];
    std::memset(storage, 0xAB, sizeof storage);
    // No parentheses after the type: with them, the record could be zeroed first, and a field
    // without an initializer would read 0 instead of the 0xAB fill.
    const SharpenParameters* p = new (storage) SharpenParameters;
    EXPECT_EQ(p->value_scale, 1.0f);
    EXPECT_EQ(p->radius, 5.0f);
    EXPECT_EQ(p->amount_plus, 0.5f);
    EXPECT_EQ(p->amount_minus, 0.0f);
    EXPECT_EQ(p->threshold, 0.0f);
    // 1.8 has no exact float form; exact comparison works because the same literal is rounded the
    // same way, with no arithmetic in between.
    EXPECT_EQ(p->gamma, 1.8f);
    EXPECT_EQ(p->highlight, 1.0f);
    EXPECT_EQ(p->light, 1.0f);
    EXPECT_EQ(p->midtone, 1.0f);
    EXPECT_EQ(p->shadow, 1.0f);

    PluginSettings s;
    // Both values differ from the default 0, so a field that SetDefaults skipped would still hold
    // 5 or 2.
    s.threads = 5;
    s.display = 2;
    SetDefaults(s);
    EXPECT_EQ(s.threads, 0);
    EXPECT_EQ(s.display, 0);
}

} // namespace
} // namespace acutix
