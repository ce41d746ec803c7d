/*
 * Exercises a table that describes a record's fields: how values are stored, defaulted, compared
 * and looked up. Three rows, one for each field type, serve all the tests, and each row fills in
 * only some of the optional parts so that lookups also meet rows lacking a key, an option or a
 * control. Part of the checking happens at compile time, so the helpers used there must stay
 * constexpr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/ParameterInfo.h"

namespace {

struct Record {
    float f;
    int32_t i;
    uint8_t b;
};

// Only the first row has scripting keys and only the last a dialog control. The option orders, 2
// and then 1, run against the table order on purpose, so that ranking can be told from plain
// iteration.
constexpr ParameterInfo<Record> kRows[] = {
    {.name = "f",
     .field = &Record::f,
     .type = ValueType::Float,
     .defaultValue = 0.7f,
     .option = {OptionForm::Value, "-f", 2},
     .scripting = {FourCC("ffff"), 0, "f", "f", Recorded::WhenChanged, 1, FourCC("nnnn")}},
    {.name = "i",
     .field = &Record::i,
     .type = ValueType::Integer,
     .defaultValue = 3,
     .option = {OptionForm::Value, "-i", 1}},
    {.name = "b",
     .field = &Record::b,
     .type = ValueType::Boolean,
     .defaultValue = 1,
     .dialog = {DialogControl::CheckBox, 17}},
};
constexpr std::span<const ParameterInfo<Record>> kTable = kRows;

TEST(ParameterInfoTest, FourCCPutsTheFirstCharacterHighest)
{
    // One byte for each character: g, a, u, S are 0x67, 0x61, 0x75, 0x53.
    static_assert(FourCC("gauS") == 0x67617553);
    EXPECT_EQ(FourCC("Rds "), 0x52647320u);
    EXPECT_EQ(FourCC("#Pxl"), 0x2350786Cu);
}

TEST(ParameterInfoTest, SetStoresEachFieldTypeSafely)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integers are cut toward zero, so -7.9 gives -7, and clamped at the type's ends; NaN becomes
    // 0. A boolean is 1 for anything but zero: -0.5 must give 1, which cutting it to an integer
    // first would lose.
    const struct {
        const ParameterInfo<Record>& row;
        double value;
        double stored;
    } cases[] = {
        {kRows[0], 0.1, double(0.1f)},
        {kRows[1], -7.9, -7},
        {kRows[1], 1e12, std::numeric_limits<int32_t>::max()},
        {kRows[1], -1e12, std::numeric_limits<int32_t>::min()},
        {kRows[1], nan, 0},
        {kRows[2], 255, 1},
        {kRows[2], -0.5, 1},
        {kRows[2], 0, 0},
    };
    for (const auto& c : cases) {
        Record r{};
        c.row.Set(r, c.value);
        EXPECT_EQ(c.row.Get(r), c.stored) << c.row.name << " " << c.value;
    }
}

TEST(ParameterInfoTest, DefaultsAndDifferences)
{
    constexpr Record defaults = [] {
        Record r{};
        SetDefaults(r, kTable);
        return r;
    }();
    static_assert(defaults.f == 0.7f && defaults.i == 3 && defaults.b == 1);

    Record r = defaults;
    EXPECT_FALSE(kRows[0].DiffersFromDefault(r));
    r.f = std::nextafter(0.7f, 1.0f); // compared in single precision, not against the double 0.7
    EXPECT_TRUE(kRows[0].DiffersFromDefault(r));
    // NaN counts as no difference, although a plain != against the default would say otherwise.
    r.f = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(kRows[0].DiffersFromDefault(r));
}

TEST(ParameterInfoTest, RanksAndLookups)
{
    std::vector<const char*> order;
    ForEachByRank(
        kTable, [](const auto& row) { return row.option.order; }, [&](const auto& row) { order.push_back(row.name); });
    // The boolean row has no option and must be left out.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_STREQ(order[0], "i");
    EXPECT_STREQ(order[1], "f");

    EXPECT_EQ(FindByKey(kTable, FourCC("ffff")), &kRows[0]);
    // A row is found by either of its two keys.
    EXPECT_EQ(FindByKey(kTable, FourCC("nnnn")), &kRows[0]);
    EXPECT_EQ(FindByKey(kTable, 0), nullptr); // rows without a key are not found by key 0
    EXPECT_EQ(FindByControl(kTable, 17), &kRows[2]);
    EXPECT_EQ(FindByControl(kTable, 0), nullptr);
}

} // namespace
