// The plug-ins' own enable expression over the documents a PNG can be, and expressions that
// cannot be read.
#include <gtest/gtest.h>

#include "filterhost/EnableExpression.h"
#include "filterhost/HostError.h"
#include "filterhost/PluginCatalog.h"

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
    const std::string expression = filterhost::ReadPluginInfo(PLUGIN_FOLDER "/Calmora.8bf").pipl.enableExpression;
    for (const Case& c : cases) {
        const auto facts = filterhost::FactsOf(c.mode, c.depth, filterhost::FileModeChannels(c.mode));
        EXPECT_EQ(filterhost::EvaluateEnableExpression(expression, facts), c.enabled)
            << filterhost::FileModeName(c.mode) << " " << c.depth;
    }
    // Any 16-bit document, whatever its mode.
    EXPECT_TRUE(filterhost::EvaluateEnableExpression(expression, {filterhost::IndexedMode, 16, 1}));
}

TEST(EnableExpression, OperatorsAndPrecedence)
{
    // An 8-bit RGB document with three channels; the named values in the expressions below refer
    // to it.
    const filterhost::DocumentFacts rgb{filterhost::RGBMode, 8, 3};
    struct Case {
        const char* expression;
        bool value;
    };
    // The first two rows differ only in the brackets: && binds tighter, so 1 || (0 && 0) is true,
    // while (1 || 0) && 0 is false. In the fourth, 3 * 4 comes first and the comparison last,
    // giving 14 == 14. The function in looks for its first argument among the others, so 3 is not
    // found in 1 and 2.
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
    // In turn: nothing at all, a missing operand, an unclosed list, an unknown name, a division by
    // zero, text left over after a complete expression, and a number beyond 64 bits. Each must
    // throw rather than count as false, which would look like an ordinary refusal.
    for (const char* expression :
         {"", "RGBMode ||", "in (1, 2", "UnknownMode == 1", "1 / 0", "1 2", "99999999999999999999"})
        EXPECT_THROW(filterhost::EvaluateEnableExpression(expression, {}), filterhost::HostError) << expression;
}

} // namespace

namespace {

TEST(PluginAccepts, RefusesWhatTheEnableExpressionOrTheSizeLimitRefuses)
{
    filterhost::PluginInfo plugin;
    plugin.path = "Test.8bf";
    plugin.pipl = filterhost::ReadPluginInfo(PLUGIN_FOLDER "/Calmora.8bf").pipl;
    plugin.pipl.maxWidth = 20;
    plugin.pipl.maxHeight = 10;
    auto image = [](FileMode mode, int depth, int w, int h) {
        filterhost::FileImage i;
        i.mode = mode;
        i.depth = depth;
        i.width = w;
        i.height = h;
        return i;
    };
    EXPECT_NO_THROW(filterhost::CheckPluginAccepts(plugin, image(FileMode::RGB, 8, 20, 10), "in.png"));
    for (const auto& refused : {image(FileMode::RGB, 8, 21, 10), image(FileMode::Grey, 16, 20, 11),
                                image(FileMode::Indexed, 8, 2, 2), image(FileMode::Bitmap, 1, 2, 2)}) {
        try {
            filterhost::CheckPluginAccepts(plugin, refused, "in.png");
            ADD_FAILURE() << refused.width << " x " << refused.height << " accepted";
        } catch (const filterhost::HostError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("in.png: ", 0), 0u) << e.what();
        }
    }
    // Without an expression the mode list decides: a 16-bit grey image is a grayscale one.
    plugin.pipl.enableExpression.clear();
    plugin.pipl.modes = 1u << ImageModeGrayScale;
    EXPECT_NO_THROW(filterhost::CheckPluginAccepts(plugin, image(FileMode::Grey, 16, 2, 2), "in.png"));
    EXPECT_THROW(filterhost::CheckPluginAccepts(plugin, image(FileMode::RGB, 8, 2, 2), "in.png"),
                 filterhost::HostError);
}

} // namespace
