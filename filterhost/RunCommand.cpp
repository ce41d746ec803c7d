#include "filterhost/RunCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "filterhost/ActionFile.h"
#include "filterhost/DialogHost.h"
#include "filterhost/FilterCall.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"
#include "filterhost/Interrupt.h"
#include "filterhost/OutputFile.h"
#include "filterhost/ParameterFacts.h"
#include "filterhost/PixelExchange.h"
#include "filterhost/PluginCatalog.h"
#include "filterhost/PluginLibrary.h"
#include "filterhost/Registry.h"
#include "filterhost/ScriptingNames.h"

namespace filterhost {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Everything one run shares between its inputs.
struct Job {
    const GlobalOptions& global;
    const RunOptions& options;
    PluginInfo plugin;
    PluginLibrary* library = nullptr;
    Registry* registry = nullptr;
    std::optional<Descriptor> descriptor; // to replay, or none
    int16_t playInfo = plugInDialogDontDisplay;
    std::optional<FileImage> mask;
    void* window = nullptr; // the dialogs' owner with --dialog
};

// Seconds per phase. host is the sum of two stretches, one before and one after the plug-in call.
struct Phases {
    double read = 0, host = 0, filter = 0, write = 0;
};

std::string ResultText(OSErr result)
{
    switch (result) {
    case userCanceledErr:
        return "the filter was cancelled or stopped after its message";
    case memFullErr:
        return "the filter ran out of memory";
    default:
        return "the filter failed with error " + std::to_string(result);
    }
}

int ResultExitCode(OSErr result) { return result == userCanceledErr ? EXIT_CANCELLED : EXIT_PLUGIN_ERROR; }

// The encoded image onto standard output, only once it is whole: encoded into an unnamed temporary
// file first (TIFF needs to seek), then copied.
void WriteToStandardOutput(const FileImage& image, FileFormat format, const WriteSettings& settings)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> temporary(std::tmpfile(), std::fclose);
    if (!temporary)
        throw HostError(std::string(kStandardOutputName) + ": no temporary file for the image");
    EncodeImage(image, format, settings, temporary.get(), kStandardOutputName, InterruptRequested);
    if (std::fflush(temporary.get()) != 0 || std::fseek(temporary.get(), 0, SEEK_SET) != 0)
        throw HostError(std::string(kStandardOutputName) + ": the temporary file of the image failed");
    std::vector<char> buffer(size_t(1) << 20);
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), temporary.get())) > 0;) {
        ThrowIfInterrupted();
        if (std::fwrite(buffer.data(), 1, got, stdout) != got)
            throw HostError(std::string(kStandardOutputName) + ": cannot be written");
    }
    if (std::fflush(stdout) != 0)
        throw HostError(std::string(kStandardOutputName) + ": cannot be written");
}

// The settings a run filtered with, as name=value that filterhost takes: what the plug-in recorded.
std::string SettingsLine(const Descriptor& recorded, const PluginInfo& plugin, const std::string& input)
{
    std::string line = input + ": settings:";
    for (const std::string& assignment : MergedAssignments(RecordedAssignments(plugin, recorded), {}, plugin))
        line += " " + (assignment.find(' ') == std::string::npos ? assignment : "\"" + assignment + "\"");
    return line + "\n";
}

void FilterOne(Job& job, const std::string& input, const std::string& output)
{
    Phases phases;
    auto start = Clock::now();
    const bool toStandardOutput = output == kStandardStream;
    const FileFormat format = !job.options.format.empty() ? FormatFromName(job.options.format)
                                                          : FormatFromExtension(output);
    if (!toStandardOutput)
        CheckOutputWritable(output); // before the filter spends its time
    // With the image on standard output, what filterhost reports goes to standard error.
    std::FILE* const report = toStandardOutput ? stderr : stdout;
    FileImage image = ReadImage(input, InterruptRequested);
    CheckPluginAccepts(job.plugin, image, input);
    CheckOutputFormat(image, format, job.options.allowLossy, output);
    phases.read = Since(start);

    start = Clock::now();
    std::optional<Selection> selection;
    if (job.mask)
        selection = MakeSelection(*job.mask, image.width, image.height, job.options.mask);
    // Without a selection the output is the plug-in's result alone (or, at 16 bits, composed from
    // the samples kept): an 8-bit image's own storage becomes the document.
    HostBuffer buffer = selection ? MakeHostBuffer(image) : TakeHostBuffer(image);
    phases.host = Since(start);
    ThrowIfInterrupted();

    CallOptions call;
    call.playInfo = job.playInfo;
    call.debugConsole = job.global.debugConsole;
    call.descriptor = job.descriptor ? &*job.descriptor : nullptr;
    call.alpha = FileModeHasAlpha(image.mode);
    call.window = job.window;
    HostScripting scripting(job.registry);
    FilterCall filter(job.library->Entry(), scripting, buffer, selection ? &*selection : nullptr, call);
    const CallOutcome outcome = filter.Run();
    phases.filter = outcome.filterSeconds;
    if (scripting.OpenAcquisitions() != 0)
        std::fprintf(stderr, "filterhost: %s: the plug-in did not release %d suite(s)\n", input.c_str(),
                     scripting.OpenAcquisitions());
    if (!outcome.hostProblem.empty())
        std::fprintf(stderr, "filterhost: %s: %s\n", input.c_str(), outcome.hostProblem.c_str());
    // Without a dialog only Ctrl-C cancels: a plug-in that ends with the cancel code otherwise has
    // shown the message of a failure.
    if (outcome.result == userCanceledErr && !InterruptRequested() && job.playInfo != plugInDialogDisplay)
        throw HostError(input + ": the filter failed (its message is above); nothing was written", EXIT_PLUGIN_ERROR);
    if (outcome.result != noErr)
        throw HostError(input + ": " + ResultText(outcome.result) + "; nothing was written",
                        ResultExitCode(outcome.result));

    start = Clock::now();
    FileImage result = ComposeOutput(image, std::move(buffer), selection ? selection->data.get() : nullptr);
    result.metadata = image.metadata;
    // Composed: the input's samples and the selection are needed no more while the output is written.
    image.pixels.reset();
    selection.reset();
    result = FitToFormat(std::move(result), format);
    phases.host += Since(start);
    ThrowIfInterrupted();

    start = Clock::now();
    const WriteSettings settings{job.options.pngLevel, job.options.jpegQuality};
    if (toStandardOutput) {
        WriteToStandardOutput(result, format, settings);
    } else {
        OutputFile file(output);
        EncodeImage(result, format, settings, file.Stream(), output, InterruptRequested);
        file.Commit();
    }
    phases.write = Since(start);

    // The plug-in suggested the settings itself: what it used is what it recorded.
    if (job.options.suggest && !job.global.quiet) {
        std::fputs(SettingsLine(outcome.recorded ? *outcome.recorded : Descriptor(), job.plugin, input).c_str(),
                   report);
        std::fflush(report);
    }
    if (!job.options.record.empty()) {
        Action action;
        action.plugin = job.plugin.pipl.name;
        action.uuid = job.plugin.pipl.scope;
        action.recordInfo = outcome.recordInfo;
        action.playInfo = plugInDialogDontDisplay;
        if (outcome.recorded)
            action.descriptor = *outcome.recorded;
        WriteActionFile(job.options.record, action);
    }
    if (!job.global.quiet)
        std::fprintf(report, "%s -> %s\n", input.c_str(), output.c_str());
    if (job.global.timings || job.global.debugConsole)
        std::fprintf(stderr, "filterhost: %s: timing: read %.3f s, filter %.3f s, host %.3f s, write %.3f s\n",
                     input.c_str(), phases.read, phases.filter, phases.host, phases.write);
}

bool IsCalmora(const PluginInfo& plugin) { return plugin.DisplayName() == "Calmora"; }

// An existing file wins over the name=value reading: if a=b.png is on disk it is an input,
// otherwise it is an assignment. The error_code overload keeps a failing lookup from throwing.
bool IsAssignment(const std::string& argument)
{
    std::error_code error;
    return argument.find('=') != std::string::npos && !fs::exists(argument, error);
}

} // namespace

int Run(const GlobalOptions& global, const RunOptions& options)
{
    InterruptHandler interrupts; // from the start: a Ctrl-C at any time ends the run as a cancel
    std::vector<std::string> inputs, assignments;
    for (const std::string& argument : options.arguments)
        (IsAssignment(argument) ? assignments : inputs).push_back(argument);
    if (inputs.empty())
        throw HostError("no input file given", EXIT_USAGE);
    if (options.pngLevel < 0 || options.pngLevel > 9)
        throw HostError("--png-level takes 0 … 9", EXIT_USAGE);
    if (options.jpegQuality < 1 || options.jpegQuality > 100)
        throw HostError("--quality takes 1 … 100", EXIT_USAGE);
    if (options.output == kStandardStream && options.format.empty())
        throw HostError("-o - writes to standard output: give its format with --format png|tif|jpg", EXIT_USAGE);
    if (std::count(inputs.begin(), inputs.end(), kStandardStream) + (options.mask == kStandardStream ? 1 : 0) > 1)
        throw HostError("standard input (-) can be read only once", EXIT_USAGE);
    std::error_code error;
    const bool toFolder = options.output.ends_with('/') || fs::is_directory(options.output, error);
    if (inputs.size() > 1 && !toFolder)
        throw HostError("several inputs need an output folder: -o FOLDER/", EXIT_USAGE);
    if (toFolder && !fs::is_directory(options.output, error))
        throw HostError(options.output + ": no such folder");

    const std::string folder = FindPluginFolder(global.pluginFolder);
    Job job{global,
            options,
            FindPlugin(folder, options.plugin),
            nullptr,
            nullptr,
            std::nullopt,
            plugInDialogDontDisplay,
            std::nullopt,
            {}};
    const TerminologyInfo& terminology = job.plugin.terminology;

    // Everything from outside is checked before the plug-in is called.
    if (!options.record.empty())
        CheckOutputWritable(options.record);
    if (!options.action.empty()) {
        Action action = ReadActionFile(options.action);
        if (action.uuid != job.plugin.pipl.scope)
            throw HostError(options.action + ": recorded for " + (action.plugin.empty() ? action.uuid : action.plugin) +
                            ", not for " + job.plugin.pipl.name);
        CheckAgainstTerminology(action.descriptor, terminology, options.action);
        job.descriptor = std::move(action.descriptor);
        job.playInfo = action.playInfo;
    }
    if (options.suggest && !IsCalmora(job.plugin))
        throw HostError("--suggest is for Calmora; " + job.plugin.DisplayName() + " has no suggested settings",
                        EXIT_USAGE);
    if (options.suggest && !options.action.empty())
        throw HostError("--suggest and --action both set the parameters; give one of them", EXIT_USAGE);
    // --suggest is the plug-in's suggestion key: the plug-in estimates each input's noise and
    // suggests its settings; the name=value given keep their values over the suggestion.
    if (options.suggest) {
        job.descriptor.emplace();
        ApplyAssignment("suggest=true", job.plugin, *job.descriptor);
    }
    for (const std::string& assignment : assignments) {
        if (!job.descriptor)
            job.descriptor.emplace();
        ApplyAssignment(assignment, job.plugin, *job.descriptor);
    }
    std::optional<DialogHost> dialogs;
    if (options.dialog) {
        job.playInfo = plugInDialogDisplay;
        dialogs.emplace();
        job.window = dialogs->Owner();
    } else if (options.silent) {
        job.playInfo = plugInDialogSilent;
    }
    // A run without the dialog depends on its command line alone: the settings the dialog
    // remembered only when asked for.
    const bool dialogShown = job.playInfo == plugInDialogDisplay;
    Registry registry(dialogShown || options.remembered ? DefaultRegistryPath() : std::string());
    job.registry = &registry;
    if (options.remembered && !dialogShown)
        std::fprintf(stderr, "filterhost: using the settings remembered in %s\n",
                     registry.HasFile() ? registry.Path().c_str() : ("(nowhere: " + NoRegistryPlace() + ")").c_str());
    if (dialogShown && !registry.HasFile())
        throw HostError(NoRegistryPlace() + ": there is nowhere to keep the settings the dialog remembers");
    if (!options.mask.empty())
        job.mask = ReadMaskImage(options.mask);

    PluginLibrary library(job.plugin.path, job.plugin.pipl.entryPoint);
    job.library = &library;

    int exitCode = EXIT_OK;
    std::set<std::string> written;
    for (const std::string& input : inputs) {
        const std::string output = toFolder ? (fs::path(options.output) / fs::path(input).filename()).string()
                                            : options.output;
        if (InterruptRequested())
            break; // the whole batch stops; what was written stays
        try {
            if (!written.insert(fs::weakly_canonical(output).string()).second)
                throw HostError(input + ": its output " + output + " was already written by an earlier input");
            FilterOne(job, input, output);
        } catch (const HostError& e) {
            std::fprintf(stderr, "filterhost: %s\n", e.what());
            if (exitCode == EXIT_OK)
                exitCode = InterruptRequested() ? EXIT_CANCELLED : e.ExitCode();
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "filterhost: %s: not enough memory\n", input.c_str());
            if (exitCode == EXIT_OK)
                exitCode = EXIT_HOST_ERROR;
        } catch (const std::exception& e) { // the file system's own errors
            std::fprintf(stderr, "filterhost: %s: %s\n", input.c_str(), e.what());
            if (exitCode == EXIT_OK)
                exitCode = EXIT_HOST_ERROR;
        }
    }
    registry.Save();
    if (InterruptRequested() && exitCode == EXIT_OK) {
        std::fprintf(stderr, "filterhost: interrupted; nothing more was written\n");
        exitCode = EXIT_CANCELLED;
    }
    return exitCode;
}

} // namespace filterhost
