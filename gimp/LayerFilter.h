// LayerFilter: one run of a hosted plug-in on the pixels of a whole layer, the part of a GIMP
// plug-in program that does not depend on GIMP's version. The caller reads the layer, hands it
// over here, and writes the result back through its own GIMP interface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filterhost/Descriptor.h"
#include "filterhost/FileImage.h"
#include "filterhost/PluginCatalog.h"
#include "gimp/FilterArguments.h"

namespace gimpfilter {

struct RunRequest {
    Filter filter = Filter::Calmora;
    int16_t playInfo = 0;                             // plugInDialogDontDisplay, …Display
    std::vector<std::string> assignments;             // name=value over defaults, or empty
    std::optional<filterhost::Descriptor> remembered; // replayed when there are no assignments
    bool suggest = false;                             // Calmora: settings from the layer's noise
    void* window = nullptr;                           // owner of the plug-in's dialog (a QWidget*)
};

struct LayerResult {
    bool cancelled = false;
    filterhost::FileImage output;                   // the filtered layer, unless cancelled
    std::optional<filterhost::Descriptor> recorded; // what the plug-in handed back
};

// The folder holding the .8bf files: the program's own folder, else its parent.
std::string PluginFolder();

// The plug-in file of a filter, found in PluginFolder().
filterhost::PluginInfo FindFilterPlugin(Filter filter);

// The babl format name the layer is exchanged in: "R'G'B'A u16" and the like.
std::string PixelFormatName(filterhost::FileMode mode, int depth);

// Runs the filter on the whole layer. registryPath is where the plug-ins' registry would live; it
// is read but never saved, since GIMP remembers the values itself. progress(fraction) is told how
// far the run is. Throws filterhost::HostError (or std::bad_alloc) when the run fails.
LayerResult FilterLayer(const filterhost::PluginInfo& plugin, const filterhost::FileImage& layer,
                        const RunRequest& request, const std::string& registryPath,
                        const std::function<void(double)>& progress);

// "the filter failed with error -108"-like text for a failed run's outcome.
std::string FailureText(int16_t result, const std::string& hostProblem);

} // namespace gimpfilter
