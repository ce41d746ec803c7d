// What the filter dialog and its preview need to know of the Acutix plug-in: its records, its
// preview runner (an in-process Algorithm) and its edits.
#pragma once

#include <span>

#include "acutix/SharpenKernel.h"
#include "acutix/SharpenParameters.h"
#include "ui/EditFieldInfo.h"

struct AcutixDialog {
    using Params = acutix::SharpenParameters;
    using Settings = acutix::PluginSettings;
    using Runner = acutix::Algorithm;
    using Callbacks = AlgorithmCallbacks;

    static constexpr bool kCalmora = false;
    static constexpr const char* kName = "Acutix";
    static constexpr const char* kAttribution =
        "Acutix: tone-aware unsharp-mask sharpening with separate strengths for light and dark edges.";
    static constexpr double kRegionFactor = 1.0;

    static std::span<const EditFieldInfo<Params>> EditFields();
    static std::span<const int32_t> FillOrder();
    static Params DefaultParams() { return Params{}; }
};
