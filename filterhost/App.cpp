#include "filterhost/App.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/Diagnostics.h"
#include "filterhost/FilterCall.h"
#include "filterhost/HostError.h"
#include "filterhost/HostScripting.h"
#include "filterhost/ParameterFacts.h"
#include "filterhost/PluginCatalog.h"
#include "filterhost/PluginLibrary.h"
#include "filterhost/RunCommand.h"

namespace filterhost {
namespace {

using Action = std::function<int()>;

int List(const GlobalOptions& global)
{
    const std::string folder = FindPluginFolder(global.pluginFolder);
    std::vector<std::string> problems;
    for (const PluginInfo& p : ListPlugins(folder, &problems))
        std::printf("%-10s %-8s %s\n", p.DisplayName().c_str(), p.pipl.category.c_str(), p.path.c_str());
    for (const std::string& problem : problems)
        std::fprintf(stderr, "filterhost: %s\n", problem.c_str());
    return problems.empty() ? EXIT_OK : EXIT_HOST_ERROR;
}

std::string TypeName(const TerminologyInfo& terminology, uint32_t type)
{
    if (type == FourCC("doub"))
        return "number";
    if (type == FourCC("long"))
        return "integer";
    if (type == FourCC("bool"))
        return "boolean";
    if (const TerminologyEnum* e = terminology.FindEnumeration(type)) {
        std::string names;
        for (const TerminologyEnumValue& v : e->values)
            names += (names.empty() ? "" : "|") + v.name;
        return "one of " + names;
    }
    return FourCCText(type);
}

int About(const GlobalOptions& global, const std::string& name)
{
    const PluginInfo plugin = FindPlugin(FindPluginFolder(global.pluginFolder), name);
    {
        PluginLibrary library(plugin.path, plugin.pipl.entryPoint);
        HostScripting scripting(nullptr);
        CallAbout(library.Entry(), scripting, global.debugConsole);
    }
    std::fflush(stderr);
    std::printf("%s (%s), %s\n", plugin.pipl.name.c_str(), plugin.pipl.category.c_str(), plugin.path.c_str());
    std::printf("%-20s %-5s %-30s %-8s %s\n", "name", "key", "type", "unit", "default");
    for (const TerminologyParameter& p : plugin.terminology.parameters) {
        const auto fact = FindParameterFact(plugin.pipl.scope, p.key);
        std::printf("%-20s %-5s %-30s %-8s %s\n", p.name.c_str(), FourCCText(p.key).c_str(),
                    TypeName(plugin.terminology, p.type).c_str(), fact ? fact->unit.c_str() : "",
                    fact ? fact->defaultValue.c_str() : "(not read by the plug-in)");
    }
    return EXIT_OK;
}

} // namespace

int Main(int argc, char** argv)
{
    CLI::App app("filterhost: runs the Calmora and Acutix filter plug-ins on PNG files", "filterhost");
    app.require_subcommand(1);
    GlobalOptions global;
    app.add_option("--plugins", global.pluginFolder, "folder of the plug-ins (default: beside the program)");
    app.add_flag("--debug-console", global.debugConsole, "open the plug-ins' debug console (diagnostics on stderr)");
    app.add_flag("--timings", global.timings, "print the time of reading, filtering, the host's work and writing");

    // Each command registers itself and leaves the action to take when it is chosen.
    Action chosen;
    RunOptions run;
    CLI::App* runCommand = app.add_subcommand("run", "filter PNG files");
    runCommand->add_option("plugin", run.plugin, "plug-in name (Calmora, Acutix) or file")->required();
    runCommand->add_option("inputs", run.arguments, "input PNG files and name=value parameters")->required();
    runCommand->add_option("-o,--output", run.output, "output file, or FOLDER/ for several inputs")->required();
    runCommand->add_option("--mask", run.mask, "grey PNG of the input's size: the selection");
    auto* dialog = runCommand->add_flag("--dialog", run.dialog, "show the filter dialog (not built yet)");
    runCommand->add_flag("--silent", run.silent, "replay silently (playInfo 2)")->excludes(dialog);
    auto* suggest = runCommand->add_flag("--suggest", run.suggest,
                                         "Calmora: estimate each input's noise, print it and the suggested settings, "
                                         "and filter with them (name=value given overrides single settings)");
    runCommand->add_option("--action", run.action, "replay the action in this JSON file")->excludes(suggest);
    runCommand->add_option("--record", run.record, "record the call as an action in this JSON file");
    runCommand->add_option("--png-level", run.pngLevel, "PNG compression level 0 … 9")->check(CLI::Range(0, 9));
    runCommand->callback([&] { chosen = [&] { return Run(global, run); }; });

    app.add_subcommand("list", "list the plug-ins")->callback([&] { chosen = [&] { return List(global); }; });

    std::string suggestName;
    std::vector<std::string> suggestInputs;
    CLI::App* suggestCommand = app.add_subcommand("suggest", "print each input's noise and the settings suggested for it");
    suggestCommand->add_option("plugin", suggestName, "plug-in name (Calmora) or file")->required();
    suggestCommand->add_option("inputs", suggestInputs, "input PNG files")->required();
    suggestCommand->callback([&] { chosen = [&] { return Suggest(global, suggestName, suggestInputs); }; });

    std::string aboutName;
    CLI::App* aboutCommand = app.add_subcommand("about", "the plug-in's about box and its scripting names");
    aboutCommand->add_option("plugin", aboutName, "plug-in name or file")->required();
    aboutCommand->callback([&] { chosen = [&] { return About(global, aboutName); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }
    EnableDiagnostics(global.debugConsole);
    try {
        return chosen();
    } catch (const HostError& e) {
        std::fprintf(stderr, "filterhost: %s\n", e.what());
        return e.ExitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "filterhost: not enough memory\n");
        return EXIT_HOST_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "filterhost: %s\n", e.what());
        return EXIT_HOST_ERROR;
    }
}

} // namespace filterhost
