// What the filter dialog and its preview need to know of the Calmora plug-in: its records, its
// preview runner (the worker through AlgorithmRemote) and its edits.
#pragma once

#include <span>
#include <string>

#include "calmora/SmoothingParameters.h"
#include "ui/EditFieldInfo.h"
#include "worker/AlgorithmRemote.h"

struct CalmoraDialog {
    using Params = calmora::SmoothingParameters;
    using Settings = calmora::PluginSettings;
    using Runner = AlgorithmRemote;
    using Callbacks = AlgorithmRemote::Callbacks;

    static constexpr bool kCalmora = true;
    static constexpr const char* kName = "Calmora";
    static constexpr const char* kAttribution =
        "Calmora: edge-preserving noise removal by anisotropic smoothing along the image's contours.";
    // The region processed for a view: context beyond the visible part.
    static constexpr double kRegionFactor = 1.25;

    static std::span<const EditFieldInfo<Params>> EditFields();
    // The order in which the dialog fills its edits.
    static std::span<const int32_t> FillOrder();
    static Params DefaultParams()
    {
        Params p{}; // padding zero: the preview compares records byte for byte
        calmora::SetDefaults(p);
        return p;
    }
};
