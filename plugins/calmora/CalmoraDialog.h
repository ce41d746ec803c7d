// What the filter dialog and its preview need to know of the Calmora plug-in: its records and
// their tables, its edits and option controls in order, its option string, and its preview run
// (the worker through RemoteRun).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "algorithm/FilterRun.h"
#include "calmora/SmoothingParameters.h"
#include "host/SettingsSuggestion.h"
#include "ui/ControlIds.h"
#include "ui/EditFieldInfo.h"

// The ids of the controls only this dialog has, as its parameter tables give them.
namespace control {
constexpr int32_t kStageDisplay = 214;
constexpr int32_t kFastApprox = 217;
constexpr int32_t kInterpolation = 218;
constexpr int32_t kAltAmplitude = 219;
constexpr int32_t kThreads = 221;
constexpr int32_t kGpu = 226;
} // namespace control

struct CalmoraDialog {
    using Params = calmora::SmoothingParameters;
    using Settings = calmora::PluginSettings;

    static constexpr const char* kName = "Calmora";
    static constexpr const char* kAttribution =
        "Calmora: edge-preserving noise removal by anisotropic smoothing along the image's contours.";
    // The region processed for a view: context beyond the visible part.
    static constexpr double kRegionFactor = 1.25;
    // Each view's region is converted when it is shown: the worker gets only what it needs.
    static constexpr bool kConvertsWholeImage = false;
    static constexpr bool kHasOptionString = true;
    static constexpr bool kHasSuggestion = true;

    static std::span<const ParameterInfo<Params>> ParameterTable() { return calmora::kSmoothingParameterTable; }
    static std::span<const ParameterInfo<Settings>> SettingsTable() { return calmora::kPluginSettingsTable; }
    static std::span<const EditFieldInfo<Params>> EditFields();
    // The order in which the dialog fills its edits (and their tab order).
    static std::span<const int32_t> FillOrder();
    // The check boxes and lists beside the edits, in tab order.
    static std::span<const int32_t> OptionOrder();
    static Params DefaultParams()
    {
        Params p{}; // padding zero: the preview compares records byte for byte
        calmora::SetDefaults(p);
        return p;
    }
    static std::string OptionString(const Params& params) { return calmora::OptionString(params); }
    // A worker of its own, Calmora-helper.bin beside the plug-in file.
    static std::unique_ptr<FilterRun<Params, Settings>> MakePreviewRun();
    // The Auto button's: the noise estimate and the refined settings, the trial runs in workers.
    static std::unique_ptr<SettingsSuggestion<Params>> MakeSuggestion();
};
