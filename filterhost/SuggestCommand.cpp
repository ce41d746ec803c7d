#include "filterhost/SuggestCommand.h"

#include <cstdio>
#include <unistd.h>

#include "filterhost/FileImage.h"
#include "filterhost/HostError.h"
#include "filterhost/ImageFormat.h"
#include "filterhost/Interrupt.h"
#include "filterhost/ParameterFacts.h"
#include "filterhost/PluginCatalog.h"
#include "filterhost/ScriptingNames.h"
#include "filterhost/Suggestion.h"

namespace filterhost {
namespace {

// The suggested settings as name=value that filterhost takes, as `run --suggest` prints those the
// plug-in recorded.
std::string SettingsLine(const Suggestion& suggestion, const PluginInfo& plugin, const std::string& input)
{
    Descriptor suggested;
    for (const std::string& assignment : suggestion.assignments)
        ApplyAssignment(assignment, plugin, suggested);
    std::string line = input + ": settings:";
    for (const std::string& assignment : MergedAssignments(RecordedAssignments(plugin, suggested), {}, plugin))
        line += " " + (assignment.find(' ') == std::string::npos ? assignment : "\"" + assignment + "\"");
    return line + "\n";
}

// The suggestion's phases on a progress line (standard error, when a terminal, as the filter's
// own), stopped by Ctrl-C.
class SuggestionProgress {
public:
    SuggestionProgress() : m_bTerminal(isatty(STDERR_FILENO) == 1) {}
    ~SuggestionProgress()
    {
        if (m_bShown)
            std::fprintf(stderr, "\r%s %-28s\n", kCaption, InterruptRequested() ? "interrupted" : "done");
    }
    SuggestionProgress(const SuggestionProgress&) = delete;
    SuggestionProgress& operator=(const SuggestionProgress&) = delete;

    SuggestionWatch Watch()
    {
        return {[this](SuggestionWatch::Phase phase, int trials) {
            if (m_bTerminal) {
                if (phase == SuggestionWatch::Phase::Estimate)
                    std::fprintf(stderr, "\r%s %-28s", kCaption, "estimating the noise");
                else if (trials == 0)
                    std::fprintf(stderr, "\r%s %-28s", kCaption, "refining");
                else
                    std::fprintf(stderr, "\r%s refining, trial %-12d", kCaption, trials);
                std::fflush(stderr);
                m_bShown = true;
            }
            return !InterruptRequested();
        }};
    }

private:
    static constexpr const char* kCaption = "Suggestion";
    bool m_bTerminal;
    bool m_bShown = false;
};

Suggestion SuggestWithProgress(const FileImage& image, const std::string& input, const PluginInfo& plugin)
{
    SuggestionProgress progress;
    return SuggestFor(image, input, plugin, progress.Watch());
}

} // namespace

int Suggest(const GlobalOptions& global, const std::string& plugin, const std::vector<std::string>& inputs)
{
    InterruptHandler interrupts;
    const PluginInfo info = FindPlugin(FindPluginFolder(global.pluginFolder), plugin);
    if (info.DisplayName() != "Calmora")
        throw HostError(info.DisplayName() + " has no suggested settings; suggest is for Calmora", EXIT_USAGE);
    int exitCode = EXIT_OK;
    for (const std::string& input : inputs) {
        if (InterruptRequested())
            break;
        try {
            const FileImage image = ReadImage(input, InterruptRequested);
            const Suggestion suggestion = SuggestWithProgress(image, input, info);
            std::fputs((SuggestionText(suggestion, input) + SettingsLine(suggestion, info, input)).c_str(), stdout);
        } catch (const HostError& e) {
            std::fprintf(stderr, "filterhost: %s\n", e.what());
            if (exitCode == EXIT_OK)
                exitCode = e.ExitCode();
        }
    }
    if (InterruptRequested() && exitCode == EXIT_OK) {
        std::fprintf(stderr, "filterhost: interrupted\n");
        exitCode = EXIT_CANCELLED;
    }
    return exitCode;
}

} // namespace filterhost
