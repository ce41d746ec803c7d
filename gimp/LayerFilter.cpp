#include "gimp/LayerFilter.h"

#include <filesystem>

#include "filterhost/FilterCall.h"
#include "filterhost/HostError.h"
#include "filterhost/HostScripting.h"
#include "filterhost/PixelExchange.h"
#include "filterhost/PluginLibrary.h"
#include "filterhost/Registry.h"
#include "filterhost/ScriptingNames.h"
#include "gimp/PluginMessages.h"

namespace gimpfilter {

namespace fs = std::filesystem;
using filterhost::FileImage;
using filterhost::FileMode;
using filterhost::HostError;

std::string PluginFolder()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw HostError("cannot find the plug-in's own folder");
    for (const fs::path& folder : {self.parent_path(), self.parent_path().parent_path()})
        if (fs::exists(folder / "Calmora.8bf", error) || fs::exists(folder / "Acutix.8bf", error))
            return folder.string();
    throw HostError("Calmora.8bf and Acutix.8bf are neither in " + self.parent_path().string() + " nor in " +
                    self.parent_path().parent_path().string());
}

filterhost::PluginInfo FindFilterPlugin(Filter filter)
{
    return filterhost::FindPlugin(PluginFolder(), filter == Filter::Calmora ? "Calmora" : "Acutix");
}

std::string PixelFormatName(FileMode mode, int depth)
{
    const bool grey = mode == FileMode::Grey || mode == FileMode::GreyAlpha;
    std::string name = grey ? "Y'" : "R'G'B'";
    if (filterhost::FileModeHasAlpha(mode))
        name += "A";
    return name + (depth == 8 ? " u8" : " u16");
}

std::string FailureText(int16_t result, const std::string& hostProblem)
{
    std::string text = result == memFullErr ? "the filter ran out of memory"
                                            : "the filter failed with error " + std::to_string(result);
    return hostProblem.empty() ? text : text + "; " + hostProblem;
}

LayerResult FilterLayer(const filterhost::PluginInfo& plugin, const FileImage& layer, const RunRequest& request,
                        const std::string& registryPath, const std::function<void(double)>& progress)
{
    filterhost::Descriptor descriptor;
    bool haveDescriptor = false;
    // suggest is the plug-in's suggestion key: the plug-in estimates the layer's noise and suggests
    // every scripted value itself; the values given are not used.
    if (request.suggest) {
        filterhost::ApplyAssignment("suggest=true", plugin.terminology, descriptor);
        haveDescriptor = true;
    }
    for (const std::string& assignment : request.suggest ? std::vector<std::string>{} : request.assignments) {
        filterhost::ApplyAssignment(assignment, plugin.terminology, descriptor);
        haveDescriptor = true;
    }
    if (!haveDescriptor && request.remembered) {
        filterhost::CheckAgainstTerminology(*request.remembered, plugin.terminology, "the remembered settings");
        descriptor = *request.remembered;
        haveDescriptor = true;
    }

    filterhost::CheckPluginAccepts(plugin, layer, "the layer");
    filterhost::HostBuffer buffer = filterhost::MakeHostBuffer(layer);
    progress(0.1);

    filterhost::PluginLibrary library(plugin.path, plugin.pipl.entryPoint);
    filterhost::Registry registry(registryPath);
    filterhost::HostScripting scripting(&registry);
    filterhost::CallOptions call;
    call.playInfo = request.playInfo;
    call.descriptor = haveDescriptor ? &descriptor : nullptr;
    call.alpha = filterhost::FileModeHasAlpha(layer.mode);
    call.window = request.window;
    filterhost::FilterCall filter(library.Entry(), scripting, buffer, nullptr, call);
    PluginMessages messages;
    const filterhost::CallOutcome outcome = filter.Run();
    const std::string message = messages.Take(plugin.DisplayName());
    LayerResult result;
    if (outcome.result == userCanceledErr) {
        // A cancel shows no message; a run the plug-in refused ends the same way after its
        // message, and is a failure for a script.
        if (message.empty()) {
            result.cancelled = true;
            return result;
        }
        throw HostError(message);
    }
    if (outcome.result != noErr)
        throw HostError(FailureText(outcome.result, outcome.hostProblem));
    result.recorded = outcome.recorded;
    progress(0.9);
    result.output = filterhost::ComposeOutput(layer, std::move(buffer), nullptr);
    return result;
}

} // namespace gimpfilter
