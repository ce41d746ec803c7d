// What the filter dialog and its preview need to know of the Acutix plug-in: its records and their
// tables, its edits in order, and its preview run (an in-process Algorithm).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "acutix/SharpenParameters.h"
#include "algorithm/FilterRun.h"
#include "host/SettingsSuggestion.h"
#include "ui/EditFieldInfo.h"

struct AcutixDialog {
    using Params = acutix::SharpenParameters;
    using Settings = acutix::PluginSettings;

    static constexpr const char* kName = "Acutix";
    static constexpr const char* kAttribution =
        "Acutix: tone-aware unsharp-mask sharpening with separate strengths for light and dark edges.";
    static constexpr double kRegionFactor = 1.0;
    // The whole image is converted once before the dialog opens, so that pans need no conversion.
    static constexpr bool kConvertsWholeImage = true;
    static constexpr bool kHasOptionString = false;
    static constexpr bool kHasSuggestion = false;

    static std::span<const ParameterInfo<Params>> ParameterTable() { return acutix::kSharpenParameterTable; }
    static std::span<const ParameterInfo<Settings>> SettingsTable() { return acutix::kPluginSettingsTable; }
    static std::span<const EditFieldInfo<Params>> EditFields();
    static std::span<const int32_t> FillOrder();
    static std::span<const int32_t> OptionOrder() { return {}; }
    static Params DefaultParams() { return Params{}; }
    static std::string OptionString(const Params&) { return {}; }
    static std::unique_ptr<FilterRun<Params, Settings>> MakePreviewRun();
    static std::unique_ptr<SettingsSuggestion<Params>> MakeSuggestion() { return nullptr; }
};
