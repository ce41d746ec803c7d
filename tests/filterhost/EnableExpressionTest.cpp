// The plug-ins' own enable expression over the documents a PNG can be, and expressions that
// cannot be read.
#include <gtest/gtest.h>

#include "filterhost/EnableExpression.h"
#include "filterhost/HostError.h"
#include "filterhost/PluginCatalog.h"
#include "host/PluginResourceValues.h"

namespace {

using filterhost::FileMode;

TEST(EnableExpression, PluginsTakeEveryPngModeButPaletteAndBitmap)
{
    struct Case {
        FileMode mode;
        int depth;
        bool enabled;
    };
    const Case cases[] = {
        {FileMode::Grey, 8, true},     {FileMode::Grey, 16, true},   {FileMode::GreyAlpha, 8, true},
        {FileMode::RGB, 8, true},      {FileMode::RGB, 16, true},    {FileMode::RGBA, 16, true},
        {FileMode::Indexed, 8, false}, {FileMode::Bitmap, 1, false},
    };
    for (const Case& c : cases) {
        const auto facts = filterhost::FactsOf(c.mode, c.depth, filterhost::FileModeChannels(c.mode));
        EXPECT_EQ(filterhost::EvaluateEnableExpression(kEnableExpression, facts), c.enabled)
            << filterhost::FileModeName(c.mode) << " " << c.depth;
    }
    // Any 16-bit document, whatever its mode.
    EXPECT_TRUE(filterhost::EvaluateEnableExpression(kEnableExpression, {filterhost::IndexedMode, 16, 1}));
}

TEST(EnableExpression, OperatorsAndPrecedence)
{
    const filterhost::DocumentFacts rgb{filterhost::RGBMode, 8, 3};
    struct Case {
        const char* expression;
        bool value;
    };
    const Case cases[] = {
        {"1 || 0 && 0", true},
        {"(1 || 0) && 0", false},
        {"!0", true},
        {"2 + 3 * 4 == 14", true},
        {"PSHOP_NumChannels >= 3", true},
        {"PSHOP_ImageDepth != 8", false},
        {"in (3, 1, 2)", false},
        {"in (PSHOP_ImageMode, RGBMode)", true},
        {"-1 < 0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterhost::EvaluateEnableExpression(c.expression, rgb), c.value) << c.expression;
}

TEST(EnableExpression, UnreadableExpressionsAreErrors)
{
    for (const char* expression :
         {"", "RGBMode ||", "in (1, 2", "UnknownMode == 1", "1 / 0", "1 2", "99999999999999999999"})
        EXPECT_THROW(filterhost::EvaluateEnableExpression(expression, {}), filterhost::HostError) << expression;
}

} // namespace
