#include <gtest/gtest.h>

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

} // namespace
