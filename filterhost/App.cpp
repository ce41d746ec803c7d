#include "filterhost/App.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/Diagnostics.h"
#include "filterhost/FilterCall.h"
#include "filterhost/HostError.h"
#include "filterhost/HostScripting.h"
#include "filterhost/Interrupt.h"
#include "filterhost/ParameterFacts.h"
#include "filterhost/PluginCatalog.h"
#include "filterhost/PluginLibrary.h"
#include "filterhost/ProcessSetup.h"
#include "filterhost/RunCommand.h"
#include "filterhost/ScriptingNames.h"
#include "filterhost/SuggestCommand.h"

namespace filterhost {
namespace {

using Action = std::function<int()>;

// Plug-ins go to stdout and problems to stderr, so a script can read the table alone. One problem
// is enough for EXIT_HOST_ERROR, even when other plug-ins were listed.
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

// Turns a parameter's type code into words: the three basic types first, then an enumeration of
// the plug-in's own terminology, whose value names are joined, so values "low" and "high" give
// "one of low|high". A code found nowhere is shown as FourCCText writes it.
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

// text filled with spaces to width characters (UTF-8: "…" is one).
std::string Padded(const std::string& text, size_t width)
{
    size_t characters = 0;
    for (const char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters >= width ? text : text + std::string(width - characters, ' ');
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
    // "or": the same setting's name without spaces or signs, for the shell.
    std::printf("%-20s %-20s %-5s %-30s %-8s %-14s %s\n", "name", "or", "key", "type", "unit", "range", "default");
    for (const TerminologyParameter& p : plugin.terminology.parameters) {
        const auto fact = FindParameterFact(plugin, p.key);
        const ParameterDescription* d = FindParameterDescription(plugin.pipl.parameters, p.key);
        const std::string shellName = d && d->shellName != p.name ? d->shellName : "";
        std::printf("%-20s %-20s %-5s %-30s %-8s %s %s\n", p.name.c_str(), shellName.c_str(), FourCCText(p.key).c_str(),
                    TypeName(plugin.terminology, p.type).c_str(), fact ? fact->unit.c_str() : "",
                    Padded(d ? LimitsText(*d) : "", 14).c_str(),
                    fact ? fact->defaultValue.c_str() : "(not read by the plug-in)");
    }
    return EXIT_OK;
}

int Version(const GlobalOptions& global)
{
    std::printf("filterhost %s\n", CALMORA_VERSION);
    const std::string folder = FindPluginFolder(global.pluginFolder);
    std::vector<std::string> problems;
    for (const PluginInfo& p : ListPlugins(folder, &problems))
        std::printf("%-10s %s (plug-in interface %u.%u), %s\n", p.DisplayName().c_str(), CALMORA_VERSION,
                    p.pipl.version >> 16, p.pipl.version & 0xFFFFu, p.path.c_str());
    for (const std::string& problem : problems)
        std::fprintf(stderr, "filterhost: %s\n", problem.c_str());
    return problems.empty() ? EXIT_OK : EXIT_HOST_ERROR;
}

// Each command adds its subcommand with its options to the application and, through the
// subcommand's callback, sets the action to take when it is the one chosen. A new command is one
// more function and one more row of kCommands.
using AddCommand = void (*)(CLI::App& app, const GlobalOptions& global, Action& chosen);

void AddRun(CLI::App& app, const GlobalOptions& global, Action& chosen)
{
    auto run = std::make_shared<RunOptions>();
    CLI::App* command = app.add_subcommand("run", "filter PNG, TIFF and JPEG files");
    command->add_option("plugin", run->plugin, "plug-in name (Calmora, Acutix) or file")->required();
    command->add_option("inputs", run->arguments, "input image files (- for standard input) and name=value parameters")
        ->required();
    command
        ->add_option(
            "-o,--output", run->output,
            "output file (its extension gives the format: .png, .tif/.tiff, .jpg/.jpeg), - for standard output, or "
            "FOLDER/ for several inputs")
        ->required();
    command
        ->add_option("--format", run->format,
                     "the output's format (png, tif or jpg), needed with -o - (standard output)")
        ->check(CLI::IsMember({"png", "tif", "tiff", "jpg", "jpeg"}, CLI::ignore_case));
    command->add_option("--mask", run->mask, "grey image (PNG, TIFF or JPEG) of the input's size: the selection");
    auto* dialog = command->add_flag("--dialog", run->dialog, "show the filter dialog (needs a display)");
    command->add_flag("--silent", run->silent, "replay silently (playInfo 2)")->excludes(dialog);
    command->add_flag("--remembered", run->remembered,
                      "start from the settings the dialog last remembered (default: the plug-in's defaults and "
                      "the name=value given)");
    auto* suggest = command->add_flag("--suggest", run->suggest,
                                      "Calmora: the plug-in estimates each input's noise, suggests the settings for it "
                                      "and filters with them; the settings used are printed (name=value given "
                                      "overrides single settings)");
    command->add_option("--action", run->action, "replay the action in this JSON file")->excludes(suggest);
    command->add_option("--record", run->record, "record the call as an action in this JSON file");
    command
        ->add_option("--png-level", run->pngLevel,
                     "PNG compression level 0 … 9 (default " + std::to_string(RunOptions{}.pngLevel) + ")")
        ->check(CLI::Range(0, 9));
    command
        ->add_option("--quality", run->jpegQuality,
                     "JPEG quality 1 … 100 (default " + std::to_string(RunOptions{}.jpegQuality) + ")")
        ->check(CLI::Range(1, 100));
    command->add_flag("--allow-lossy", run->allowLossy, "let a JPEG output drop alpha and round 16-bit samples to 8");
    command->callback([&global, &chosen, run] { chosen = [&global, run] { return Run(global, *run); }; });
}

void AddList(CLI::App& app, const GlobalOptions& global, Action& chosen)
{
    app.add_subcommand("list", "list the plug-ins")->callback([&global, &chosen] {
        chosen = [&global] { return List(global); };
    });
}

void AddAbout(CLI::App& app, const GlobalOptions& global, Action& chosen)
{
    auto name = std::make_shared<std::string>();
    CLI::App* command = app.add_subcommand("about", "the plug-in's about box and its scripting names");
    command->add_option("plugin", *name, "plug-in name or file")->required();
    command->callback([&global, &chosen, name] { chosen = [&global, name] { return About(global, *name); }; });
}

void AddSuggest(CLI::App& app, const GlobalOptions& global, Action& chosen)
{
    auto plugin = std::make_shared<std::string>();
    auto inputs = std::make_shared<std::vector<std::string>>();
    CLI::App* command = app.add_subcommand("suggest", "print each input's noise and the settings suggested for it");
    command->add_option("plugin", *plugin, "plug-in name (Calmora) or file")->required();
    command->add_option("inputs", *inputs, "input PNG, TIFF or JPEG files")->required();
    command->callback([&global, &chosen, plugin, inputs] {
        chosen = [&global, plugin, inputs] { return Suggest(global, *plugin, *inputs); };
    });
}

constexpr AddCommand kCommands[] = {AddRun, AddSuggest, AddList, AddAbout};

} // namespace

int Main(int argc, char** argv)
{
    SetUpProcess();
    CLI::App app("filterhost: runs the Calmora and Acutix filter plug-ins on PNG, TIFF and JPEG files", "filterhost");
    app.require_subcommand(0, 1);
    app.fallthrough(); // the options below are taken after the subcommand too
    // The same options on every system: on Windows a path may begin with "/" as well.
    app.allow_windows_style_options(false);
    GlobalOptions global;
    bool version = false;
    app.add_flag("--version", version, "print the versions of filterhost and of the plug-ins found");
    app.add_flag("-q,--quiet", global.quiet, "print nothing on standard output but what was asked for");
    app.add_option("--plugins", global.pluginFolder, "folder of the plug-ins (default: beside the program)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); // a later one overrides
    app.add_flag("--debug-console", global.debugConsole, "open the plug-ins' debug console (diagnostics on stderr)");
    app.add_flag("--timings", global.timings, "print the time of reading, filtering, the host's work and writing");
    Action chosen;
    for (AddCommand add : kCommands)
        add(app, global, chosen);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }
    EnableDiagnostics(global.debugConsole);
    try {
        if (version)
            return Version(global);
        if (!chosen) {
            std::fputs(app.help().c_str(), stderr);
            return EXIT_USAGE;
        }
        return chosen();
    } catch (const HostError& e) {
        std::fprintf(stderr, "filterhost: %s\n", e.what());
        // A reader or writer stopped by Ctrl-C says so in its own words; the run is still a cancel.
        return InterruptRequested() ? EXIT_CANCELLED : e.ExitCode();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "filterhost: not enough memory\n");
        return EXIT_HOST_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "filterhost: %s\n", e.what());
        return EXIT_HOST_ERROR;
    }
}

} // namespace filterhost
