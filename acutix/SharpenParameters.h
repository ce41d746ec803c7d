// SharpenParameters: the complete description of one sharpening run, copied and compared byte for
// byte (the preview compares the record to decide whether to render again), so it is ten plain
// floats with no padding. PluginSettings travels right behind it in the runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace acutix {

struct SharpenParameters {
    float value_scale = 1.0f;  // 1 for 8-bit data, 255/32768 for 16-bit data
    float radius = 5.0f;       // σ of the Gaussian, pixels
    float amount_plus = 0.5f;  // strength of brightening
    float amount_minus = 0.0f; // strength of darkening
    float threshold = 0.0f;    // differences up to this size (0 … 1 scale) are left alone
    float gamma = 1.8f;        // exponent of the space the blur is computed in
    float highlight = 1.0f;    // strength factor at tone 1
    float light = 1.0f;        // … at tone 0.75
    float midtone = 1.0f;      // … at tone 0.5
    float shadow = 1.0f;       // … at tone 0.25 and below
};

// The plug-in's own settings; the sharpening reads neither field.
struct PluginSettings {
    int32_t threads = 0; // 0 all processors, −1 all but one, n ≥ 1 exactly n
    int32_t display = 0; // preview display mode
};

static_assert(sizeof(SharpenParameters) == 40 && alignof(SharpenParameters) == 4);
static_assert(std::is_standard_layout_v<SharpenParameters> && std::is_trivially_copyable_v<SharpenParameters>);
static_assert(offsetof(SharpenParameters, value_scale) == 0 && offsetof(SharpenParameters, radius) == 4 &&
              offsetof(SharpenParameters, amount_plus) == 8 && offsetof(SharpenParameters, amount_minus) == 12 &&
              offsetof(SharpenParameters, threshold) == 16 && offsetof(SharpenParameters, gamma) == 20 &&
              offsetof(SharpenParameters, highlight) == 24 && offsetof(SharpenParameters, light) == 28 &&
              offsetof(SharpenParameters, midtone) == 32 && offsetof(SharpenParameters, shadow) == 36);
static_assert(sizeof(PluginSettings) == 8 && offsetof(PluginSettings, threads) == 0 &&
              offsetof(PluginSettings, display) == 4);
static_assert(std::is_standard_layout_v<PluginSettings> && std::is_trivially_copyable_v<PluginSettings>);

} // namespace acutix
