// Numbers formatted and read as the C locale's printf and scanf do, whatever the process's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "common/NumberText.h"

namespace {

// Sets a comma locale for the test's life; the test fails (not skips) when it is missing.
class CommaLocale {
public:
    CommaLocale() : m_sSaved(std::setlocale(LC_ALL, nullptr))
    {
        // The POSIX name, then the Windows one.
        m_bSet = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                 std::setlocale(LC_ALL, "German_Germany") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, m_sSaved.c_str()); }
    bool Set() const { return m_bSet; }

private:
    std::string m_sSaved;
    bool m_bSet = false;
};

TEST(NumberText, FormatsAsTheCLocalePrintf)
{
    // The values cover zero, rounding, a negative number and both exponent signs; 3.4e38 with
    // three decimals needs 43 characters, well within the 512 of the buffer.
    const double values[] = {0, 0.7, 0.75, 1.1, 60, 12.345, 1234, 0.00001, -2, 1e20, 3.4e38, 0.1f, 360};
    CommaLocale comma;
    ASSERT_TRUE(comma.Set()) << "the de_DE.UTF-8 locale is missing (scripts/setup.sh generates it)";
    for (double v : values) {
        char expected[512];
        // printf in the comma locale writes a comma; the C locale's text has a point there.
        std::snprintf(expected, sizeof expected, "%.3g", v);
        // For 12.345 the comma locale prints "12,3" and the expected text becomes "12.3".
        std::string g = expected;
        for (char& c : g)
            if (c == ',')
                c = '.';
        EXPECT_EQ(FormatSignificant(v, 3), g) << v;
        std::snprintf(expected, sizeof expected, "%.*f", 3, v);
        std::string f = expected;
        for (char& c : f)
            if (c == ',')
                c = '.';
        EXPECT_EQ(FormatFixed(v, 3), f) << v;
    }
}

TEST(NumberText, ReadsWhatTheCLocaleScanfReads)
{
    struct Case {
        const char* text;
        bool read;
        float value;
    };
    // Reading stops at the first character that does not fit: "-2e1x" gives -20, and "0,7" gives 0
    // even though the comma is the locale's decimal point. Hexadecimal is accepted, 0x1.8p1 being
    // 1.5 times 2. A number too large for float still counts as read and becomes infinity, while
    // text without a digit is refused.
    const Case cases[] = {
        {"0.7", true, 0.7f}, {"  \t+1.5", true, 1.5f}, {"-2e1x", true, -20}, {"0x1.8p1", true, 3},
        {"0,7", true, 0},    {"1e39", true, INFINITY}, {"abc", false, 0},    {"", false, 0},
        {"+", false, 0},     {".5", true, 0.5f},       {"--1", false, 0},    {"1e", true, 1},
    };
    CommaLocale comma;
    ASSERT_TRUE(comma.Set()) << "the de_DE.UTF-8 locale is missing (scripts/setup.sh generates it)";
    for (const Case& c : cases) {
        float value = 42;
        EXPECT_EQ(ParseFloat(c.text, value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    float nan = 0;
    EXPECT_TRUE(ParseFloat("nan", nan));
    // NaN equals nothing, itself included, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(nan));
}

TEST(NumberText, ReadsWholeUnsignedNumbersAndLeadingIntegers)
{
    uint32_t value = 0;
    EXPECT_TRUE(ParseUnsigned(" 42 ", 100, value));
    EXPECT_EQ(value, 42u);
    // The whole text must be a number within the limit: signs, trailing letters and blank text are
    // refused, 101 exceeds the limit of 100, and the last entry would overflow any built-in
    // integer. Blanks around the digits, as in " 42 ", are allowed.
    for (const char* bad : {"-1", "+1", "4x", "", " ", "101", "99999999999999999999999"})
        EXPECT_FALSE(ParseUnsigned(bad, 100, value)) << bad;

    // In contrast to ParseUnsigned, this takes a sign, ignores what follows the digits, gives 0
    // when there are none and clamps a number that is too large to the limit.
    EXPECT_EQ(ParseLeadingInteger(" 12abc", 100), 12);
    EXPECT_EQ(ParseLeadingInteger("-7", 100), -7);
    EXPECT_EQ(ParseLeadingInteger("x", 100), 0);
    EXPECT_EQ(ParseLeadingInteger("123456789012345678901234", 100), 100);
}

TEST(NumberText, OptionStringKeepsItsPointUnderACommaLocale)
{
    CommaLocale comma;
    ASSERT_TRUE(comma.Set()) << "the de_DE.UTF-8 locale is missing (scripts/setup.sh generates it)";
    calmora::SmoothingParameters p{};
    calmora::SetDefaults(p);
    p.sharpness = 0.35f;
    p.dl = 12345.678f;
    EXPECT_EQ(calmora::OptionString(p), "-p 0.35 -dl 12345.67 -fast -alt");
}

} // namespace
