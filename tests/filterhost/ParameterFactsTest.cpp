// What filterhost makes of a plug-in file's terminology and parameter descriptions: the defaults and
// units `about` shows, and the name=value texts the suggestion hands over.
#include <gtest/gtest.h>

#include "filterhost/HostError.h"
#include "filterhost/ParameterFacts.h"
#include "filterhost/PluginCatalog.h"

namespace {

using plist::FourCC;

const filterhost::PluginInfo& Calmora()
{
    static const filterhost::PluginInfo plugin = filterhost::ReadPluginInfo(PLUGIN_FOLDER "/Calmora.8bf");
    return plugin;
}

TEST(ParameterFacts, DefaultsAndUnitsAsTheCommandLineTakesThem)
{
    const struct {
        const char* key;
        const char* unit;
        const char* defaultValue;
    } cases[] = {
        {"ampL", "pixels", "60"},    {"Shrp", "percent", "70"}, {"ansO", "percent", "30"},
        {"nrmA", "percent", "-100"}, {"aadA", "degrees", "30"}, {"iteR", "", "1"},
        {"fstA", "", "true"},        {"Intr", "", "nearest"},   {"dspM", "", "Normal"},
    };
    for (const auto& c : cases) {
        const auto fact = filterhost::FindParameterFact(Calmora(), FourCC(c.key));
        ASSERT_TRUE(fact.has_value()) << c.key;
        EXPECT_EQ(fact->unit, c.unit) << c.key;
        EXPECT_EQ(fact->defaultValue, c.defaultValue) << c.key;
    }
    // Declared by the terminology, but the plug-in neither reads nor describes it.
    EXPECT_FALSE(filterhost::FindParameterFact(Calmora(), FourCC("ignS")).has_value());
}

TEST(ParameterFacts, AssignmentsNameScaleAndSpellTheValue)
{
    const struct {
        const char* key;
        double value; // as the plug-in's record holds it
        const char* expected;
    } cases[] = {
        {"ampL", 40, "amplitude=40"},
        {"Shrp", 0.7f, "sharpness=70"}, // a fraction in the record, percent on the command line
        {"nrmA", 2.5, "normalize=250"},
        {"Intr", 2, "interpolation=runge-kutta"},
        {"fstA", 0, "fast approximation=false"},
        {"iteR", 3, "iterations=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterhost::AssignmentFor(Calmora(), FourCC(c.key), c.value), c.expected) << c.key;
    EXPECT_THROW(filterhost::AssignmentFor(Calmora(), FourCC("Intr"), 3), filterhost::HostError);
    EXPECT_THROW(filterhost::AssignmentFor(Calmora(), FourCC("zzzz"), 1), filterhost::HostError);
}

} // namespace
