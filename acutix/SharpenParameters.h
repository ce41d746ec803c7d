// SharpenParameters: the complete description of one sharpening run, copied and compared byte for
// byte (the preview compares the record to decide whether to render again), so it is ten plain
// floats with no padding. PluginSettings travels right behind it in the runner. A default-made
// record holds the defaults of the tables below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/ParameterInfo.h"

namespace acutix {

struct SharpenParameters {
    constexpr SharpenParameters(); // the defaults of kSharpenParameterTable

    float value_scale;  // 1 for 8-bit data, 255/32768 for 16-bit data
    float radius;       // σ of the Gaussian, pixels
    float amount_plus;  // strength of brightening
    float amount_minus; // strength of darkening
    float threshold;    // differences up to this size (0 … 1 scale) are left alone
    float gamma;        // exponent of the space the blur is computed in
    float highlight;    // strength factor at tone 1
    float light;        // … at tone 0.75
    float midtone;      // … at tone 0.5
    float shadow;       // … at tone 0.25 and below
};

// The plug-in's own settings; the sharpening reads neither field.
struct PluginSettings {
    constexpr PluginSettings(); // the defaults of kPluginSettingsTable

    int32_t threads; // 0 all processors, −1 all but one, n ≥ 1 exactly n
    int32_t display; // preview display mode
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

// Every field of both records, declared once: default, dialog limits (which the run applies too),
// scripting key. The rows follow the record; the key lists take their order from the rows' ranks.
// The dialog limits are also what the sharpening holds values from scripts to.
inline constexpr ParameterInfo<SharpenParameters> kSharpenParameterRows[] = {
    {.name = "value_scale", .field = &SharpenParameters::value_scale, .type = ValueType::Float, .defaultValue = 1.0f},
    {.name = "radius",
     .field = &SharpenParameters::radius,
     .type = ValueType::Float,
     .defaultValue = 5.0f,
     .dialog = {DialogControl::Edit, 204, "Ra&dius", true, 0.25f, true, 500.0f, 0.1f},
     .scripting = {FourCC("Rds "), FourCC("#Pxl"), "radius", "radius", Recorded::WhenChanged, 1}},
    {.name = "amount_plus",
     .field = &SharpenParameters::amount_plus,
     .type = ValueType::Float,
     .defaultValue = 0.5f,
     .dialog = {DialogControl::Edit, 206, "&Amount +", true, 0.0f, true, 10.0f, 0.1f},
     .scripting = {FourCC("amtU"), FourCC("#Pxl"), "amount +", "amount +", Recorded::WhenChanged, 2}},
    {.name = "amount_minus",
     .field = &SharpenParameters::amount_minus,
     .type = ValueType::Float,
     .defaultValue = 0.0f,
     .dialog = {DialogControl::Edit, 207, "Amou&nt -", true, 0.0f, true, 10.0f, 0.1f},
     .scripting = {FourCC("amtD"), FourCC("#Pxl"), "amount -", "amount -", Recorded::WhenChanged, 3}},
    {.name = "threshold",
     .field = &SharpenParameters::threshold,
     .type = ValueType::Percent,
     .defaultValue = 0.0f,
     .dialog = {DialogControl::Edit, 208, "T&hreshold", true, 0.0f, true, 1.0f, 0.01f},
     .scripting = {FourCC("Thsh"), 0, "threshold", "threshold", Recorded::WhenChanged, 5}},
    {.name = "gamma",
     .field = &SharpenParameters::gamma,
     .type = ValueType::Float,
     .defaultValue = 1.8f,
     .dialog = {DialogControl::Edit, 209, "&Gamma", true, 0.1f, true, 5.0f, 0.1f},
     .scripting = {FourCC("Gmm "), FourCC("#Pxl"), "gamma", "gamma", Recorded::WhenChanged, 4}},
    {.name = "highlight",
     .field = &SharpenParameters::highlight,
     .type = ValueType::Percent,
     .defaultValue = 1.0f,
     .dialog = {DialogControl::Edit, 225, "&Highlights", true, 0.0f, true, 1.0f, 0.01f},
     .scripting = {FourCC("higH"), 0, "highlight", "highlight amount", Recorded::WhenChanged, 6}},
    {.name = "light",
     .field = &SharpenParameters::light,
     .type = ValueType::Percent,
     .defaultValue = 1.0f,
     .dialog = {DialogControl::Edit, 215, "&Light", true, 0.0f, true, 1.0f, 0.01f},
     .scripting = {FourCC("ligT"), 0, "light", "light amount", Recorded::WhenChanged, 7}},
    {.name = "midtone",
     .field = &SharpenParameters::midtone,
     .type = ValueType::Percent,
     .defaultValue = 1.0f,
     .dialog = {DialogControl::Edit, 210, "&Midtones", true, 0.0f, true, 1.0f, 0.01f},
     .scripting = {FourCC("mdtN"), 0, "midtone", "midtone amount", Recorded::WhenChanged, 8}},
    {.name = "shadow",
     .field = &SharpenParameters::shadow,
     .type = ValueType::Percent,
     .defaultValue = 1.0f,
     .dialog = {DialogControl::Edit, 211, "&Shadows", true, 0.0f, true, 1.0f, 0.01f},
     .scripting = {FourCC("shdW"), 0, "shadow", "shadow amount", Recorded::WhenChanged, 9}},
};
inline constexpr std::span<const ParameterInfo<SharpenParameters>> kSharpenParameterTable = kSharpenParameterRows;

// `threads` has no control and no key: it stays 0. The display mode is remembered (after the
// parameters' keys) and read from scripts, but never recorded, and the terminology does not name it.
inline constexpr ParameterInfo<PluginSettings> kPluginSettingsRows[] = {
    {.name = "threads", .field = &PluginSettings::threads, .type = ValueType::Integer, .defaultValue = 0},
    {.name = "display",
     .field = &PluginSettings::display,
     .type = ValueType::Enumeration,
     .defaultValue = 0,
     .dialog = {DialogControl::List, 229, "", true, 0.0f, true, 2.0f, 0.0f},
     .scripting = {FourCC("dspM"), 0, "", "", Recorded::Never, 1},
     .enumeration = &kDisplayModeEnumeration},
};
inline constexpr std::span<const ParameterInfo<PluginSettings>> kPluginSettingsTable = kPluginSettingsRows;

constexpr SharpenParameters::SharpenParameters() { ::SetDefaults(*this, kSharpenParameterTable); }

constexpr PluginSettings::PluginSettings() { ::SetDefaults(*this, kPluginSettingsTable); }

// The same defaults for code that fills an existing record, as for the other engine's records.
constexpr void SetDefaults(SharpenParameters& p) { p = SharpenParameters(); }

constexpr void SetDefaults(PluginSettings& s) { s = PluginSettings(); }

} // namespace acutix
