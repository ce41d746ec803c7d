#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "filterhost/HostError.h"
#include "filterhost/PluginCatalog.h"
#include "filterhost/ScriptingNames.h"
#include "gimp/FilterArguments.h"

namespace {

using gimpfilter::Filter;
using gimpfilter::FilterArgument;

filterhost::PluginInfo PluginOf(Filter filter)
{
    return filterhost::ReadPluginInfo(std::string(PLUGIN_FOLDER) +
                                      (filter == Filter::Calmora ? "/Calmora.8bf" : "/Acutix.8bf"));
}

FilterArgument Named(Filter filter, const std::string& name)
{
    for (const FilterArgument& a : gimpfilter::ArgumentsOf(PluginOf(filter)))
        if (a.name == name)
            return a;
    ADD_FAILURE() << "no argument " << name;
    return {};
}

// Every procedure argument must reach the plug-in: its assignment is one the plug-in's own
// terminology accepts.
TEST(FilterArguments, EveryArgumentIsAcceptedByThePluginsTerminology)
{
    for (const Filter filter : {Filter::Calmora, Filter::Acutix}) {
        const filterhost::PluginInfo plugin = PluginOf(filter);
        const std::string file = plugin.path;
        for (const FilterArgument& a : gimpfilter::ArgumentsOf(plugin)) {
            filterhost::Descriptor descriptor;
            EXPECT_NO_THROW(filterhost::ApplyAssignment(gimpfilter::Assignment(a, 1), plugin.terminology, descriptor))
                << file << ": " << a.name;
            EXPECT_EQ(descriptor.Items().size(), 1u) << a.name;
        }
    }
}

TEST(FilterArguments, ValuesBecomeTheTextTheTerminologyTakes)
{
    const struct {
        Filter filter;
        const char* name;
        double value;
        const char* expected;
    } cases[] = {
        {Filter::Calmora, "amplitude", 40.5, "amplitude=40.5"},
        {Filter::Calmora, "sharpness", 70, "sharpness=70"}, // percent stays percent
        {Filter::Calmora, "interpolation", 2, "interpolation=runge-kutta"},
        {Filter::Calmora, "fast-approx", 0, "fast approximation=false"},
        {Filter::Calmora, "alt-amplitude", 1, "alt. amplitude=true"},
        {Filter::Calmora, "iterations", 3, "iterations=3"},
        {Filter::Acutix, "amount-plus", 1.5, "amount +=1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gimpfilter::Assignment(Named(c.filter, c.name), c.value), c.expected) << c.name;
}

TEST(FilterArguments, NonsensicalValuesAreRefused)
{
    // Choices are picked by whole index, so one past the end, a negative and a fraction must
    // throw; index 2 is accepted in the test above. The last value is infinity.
    const struct {
        const char* name;
        double value;
    } cases[] = {
        {"interpolation", 3},
        {"interpolation", -1},
        {"interpolation", 0.5},
        {"amplitude", 1.0 / 0.0},
    };
    for (const auto& c : cases)
        EXPECT_THROW(gimpfilter::Assignment(Named(Filter::Calmora, c.name), c.value), filterhost::HostError)
            << c.name << " " << c.value;
}

// What the plug-in hands back becomes the procedure's last values: each argument's value must come
// back from the descriptor its own assignment makes, and a key left out stands for the default.
TEST(FilterArguments, ValuesComeBackFromTheDescriptorThePluginRecords)
{
    for (const Filter filter : {Filter::Calmora, Filter::Acutix}) {
        const filterhost::PluginInfo plugin = PluginOf(filter);
        const std::string file = plugin.path;
        for (const FilterArgument& a : gimpfilter::ArgumentsOf(plugin)) {
            // Within the limits and not the default.
            const double value = a.boolean ? 1 - a.defaultValue
                                           : std::clamp(a.defaultValue == 2 ? 3.0 : 2.0, a.minimum, a.maximum);
            ASSERT_NE(value, a.defaultValue) << a.name;
            filterhost::Descriptor descriptor;
            filterhost::ApplyAssignment(gimpfilter::Assignment(a, value), plugin.terminology, descriptor);
            EXPECT_EQ(gimpfilter::ValueIn(a, descriptor, plugin.terminology), value) << file << ": " << a.name;
            EXPECT_EQ(gimpfilter::ValueIn(a, {}, plugin.terminology), a.defaultValue) << file << ": " << a.name;
        }
    }
}

TEST(FilterArguments, AValueUnderTheNegatedKeyComesBackNegated)
{
    const filterhost::PluginInfo plugin = PluginOf(Filter::Calmora);
    const FilterArgument gfact = Named(Filter::Calmora, "gfact");
    ASSERT_EQ(gfact.negatedTerminologyName, "normalize");
    filterhost::Descriptor descriptor;
    filterhost::ApplyAssignment("normalize=2.5", plugin.terminology, descriptor);
    EXPECT_EQ(gimpfilter::ValueIn(gfact, descriptor, plugin.terminology), -2.5);
}

// The limits GIMP enforces are the dialog's, in the argument's unit.
TEST(FilterArguments, LimitsAndDefaultsAreInTheArgumentsUnit)
{
    const struct {
        Filter filter;
        const char* name;
        double minimum, maximum, defaultValue;
    } cases[] = {
        {Filter::Calmora, "anisotropy", 0, 100, 30}, // a fraction, in percent
        {Filter::Calmora, "dl", 10, std::numeric_limits<float>::max(), 80},
        {Filter::Calmora, "interpolation", 0, 2, 0},
        {Filter::Calmora, "fast-approx", 0, 1, 1},
        {Filter::Calmora, "iterations", 1, std::numeric_limits<int32_t>::max(), 1},
        {Filter::Acutix, "radius", 0.25, 500, 5},
    };
    for (const auto& c : cases) {
        const FilterArgument a = Named(c.filter, c.name);
        EXPECT_EQ(a.minimum, c.minimum) << c.name;
        EXPECT_EQ(a.maximum, c.maximum) << c.name;
        EXPECT_EQ(a.defaultValue, c.defaultValue) << c.name;
    }
}

} // namespace
