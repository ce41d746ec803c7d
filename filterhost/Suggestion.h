// Settings from the noise: the noise estimate of an input file and the Calmora settings suggested for
// it, as the name=value assignments that `run --suggest` applies before the user's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "calmora/NoiseEstimate.h"
#include "calmora/SettingsRefinement.h"
#include "calmora/SmoothingParameters.h"
#include "filterhost/FileImage.h"
#include "filterhost/PluginCatalog.h"

namespace filterhost {

struct Suggestion {
    calmora::NoiseEstimate estimate;     // of the colour channels, on the 0 … 255 scale
    calmora::SmoothingParameters rule;   // what the noise alone suggests
    calmora::Refinement refinement;      // the rule refined on the image's own crops
    calmora::SmoothingParameters params; // every field: the refined settings
    // One name=value per scripted field of the record, so that nothing remembered from an earlier run
    // stays in force; written as the plug-in file names and scales the keys (percent fields in
    // percent, as the command line takes them).
    std::vector<std::string> assignments;
};

// Estimates the noise of the file's colour channels (alpha left out), suggests the settings for it
// and refines them on a few crops of the image (deterministic: the same file gives the same
// settings). Throws HostError naming input for images the estimate cannot measure (Bitmap,
// Indexed, smaller than 2 × 2). plugin is the Calmora plug-in the settings are for.
//
// watch, when given, hears of each phase and trial (from the refinement's threads, one at a time) and
// can stop the work: once it returns false no further trial starts and HostError (EXIT_CANCELLED)
// is thrown.
struct SuggestionWatch {
    enum class Phase { Estimate, Refine };
    // Returns whether to go on.
    std::function<bool(Phase phase, int trialsStarted)> report;
};
Suggestion SuggestFor(const FileImage& image, const std::string& input, const PluginInfo& plugin,
                      const SuggestionWatch& watch = {});

// The lines `run --suggest` and `suggest` print: the estimate, then the settings as the option
// string (what the dialog's Copy button gives).
std::string SuggestionText(const Suggestion& suggestion, const std::string& input);

} // namespace filterhost
