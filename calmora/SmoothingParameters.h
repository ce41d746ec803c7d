// The complete description of one smoothing run, and the Calmora plug-in's own settings that travel
// with it. Both are sent byte for byte to the worker, so offsets, sizes and padding are part of the
// format (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/ParameterInfo.h"

namespace calmora {

// The two flag bytes come after fourteen 4-byte fields, so the compiler adds no hidden gaps: 14 ×
// 4 = 56, then 2 flags and 2 padding bytes make 60. A change of order, type or size changes the
// bytes the worker receives, so both ends must change together. A new field also needs a row in
// kSmoothingParameterRows, or SetDefaults leaves it unset.
struct SmoothingParameters {
    // As a factor, 255/32768 (about 0.00778) takes 32768 to 255. Its row has a default but no
    // dialog control, option or scripting key, so 16-bit data needs it set in code, after
    // SetDefaults, which would put 1.0 back.
    float value_scale;      // 1.0 for 8-bit data, 255/32768 for 16-bit data
    float initial_gaussian; // initial blur, first pass only
    float amplitude;
    float sharpness;
    // Limited to 0 … 1 in the dialog; no other Percent row has an upper limit.
    float anisotropy;
    float alpha;
    float sigma;
    // May be negative, so its dialog row sets no lower limit: a pre-normalization value of 2 from
    // a script is stored here as −2.
    float gfact;
    float dl;
    // In degrees; the dialog limits it to 1 … 360, so a step of 0 cannot be typed there.
    float da;
    float gauss_prec;
    int32_t interpolation; // 0 nearest, 1 linear, 2 Runge-Kutta
    int32_t stage_display; // 0 normal, 1 … 5 a preparation stage
    int32_t iterations;
    // OptionString writes a flag whenever it is non-zero, not when it differs from its default.
    // Both flags default to 1, so a record of defaults gives "-fast -alt", and clearing one drops
    // its word.
    uint8_t fast_approx;   // bool byte: non-zero is true
    uint8_t alt_amplitude; // bool byte
    // Bytes 58 and 59 bring the size to a multiple of 4. SetDefaults does not write them, so code
    // that compares raw records has to clear them first.
    uint8_t padding[2];
};

struct PluginSettings {
    int32_t threads; // 0 all processors, −1 all but one, n ≥ 1 exactly n
    uint8_t gpu;     // bool byte
    // Bytes 5 to 7 put display on offset 8, since an int32_t needs a multiple of 4; unnamed, the
    // same gap would be there unseen.
    uint8_t padding[3];
    int32_t display; // preview display mode: 0 normal, 1 inside, 2 side by side
};

// The size alone would miss two swapped fields of one width: exchanging alpha and sigma still
// gives 60 bytes, but the checks for offsets 20 and 24 fail at compile time.
static_assert(sizeof(SmoothingParameters) == 60);
static_assert(offsetof(SmoothingParameters, value_scale) == 0);
static_assert(offsetof(SmoothingParameters, initial_gaussian) == 4);
static_assert(offsetof(SmoothingParameters, amplitude) == 8);
static_assert(offsetof(SmoothingParameters, sharpness) == 12);
static_assert(offsetof(SmoothingParameters, anisotropy) == 16);
static_assert(offsetof(SmoothingParameters, alpha) == 20);
static_assert(offsetof(SmoothingParameters, sigma) == 24);
static_assert(offsetof(SmoothingParameters, gfact) == 28);
static_assert(offsetof(SmoothingParameters, dl) == 32);
static_assert(offsetof(SmoothingParameters, da) == 36);
static_assert(offsetof(SmoothingParameters, gauss_prec) == 40);
static_assert(offsetof(SmoothingParameters, interpolation) == 44);
static_assert(offsetof(SmoothingParameters, stage_display) == 48);
static_assert(offsetof(SmoothingParameters, iterations) == 52);
static_assert(offsetof(SmoothingParameters, fast_approx) == 56);
static_assert(offsetof(SmoothingParameters, alt_amplitude) == 57);
static_assert(sizeof(PluginSettings) == 12);
static_assert(offsetof(PluginSettings, threads) == 0);
static_assert(offsetof(PluginSettings, gpu) == 4);
static_assert(offsetof(PluginSettings, display) == 8);
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4);
#if defined(__BYTE_ORDER__)
// An iterations value of 1 must go out as the bytes 01 00 00 00; a big-endian build would send 00
// 00 00 01, which a little-endian reader takes for 16777216. Where the compiler does not define
// __BYTE_ORDER__, as with MSVC, this check drops out.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are sent raw and are little-endian");
#endif

// Every field of both records, declared once: default, dialog control and limits, option string,
// scripting key. The rows follow the record; the option string and the key lists take their own
// orders from the rows' ranks.
inline constexpr uint32_t kInterpolationCodes[] = {FourCC("inT0"), FourCC("inT1"), FourCC("inT2")};
// Position is the value: interpolation 2 pairs with "runge-kutta" here and with the third code
// above. A new mode goes at the same place in both arrays, and the dialog's upper limit of 2 rises
// with it.
inline constexpr const char* kInterpolationNames[] = {"nearest", "linear", "runge-kutta"};
inline constexpr EnumerationInfo kInterpolationEnumeration = {FourCC("Intp"), kInterpolationCodes, kInterpolationNames};
// Six names for the values 0 … 5. The upper limit of 5 in the stage_display row follows from this
// count, so a seventh name needs a limit of 6.
inline constexpr const char* kStageDisplayNames[] = {"Normal",
                                                     "Initial gaussean blur",
                                                     "Pre-tensor blur",
                                                     "Scaled pre-tensor blur",
                                                     "Structure tensors",
                                                     "Smoothed structure tensors"};
// The type code is 0 and the value codes are empty because the row that uses this has no scripting
// entry.
inline constexpr EnumerationInfo kStageDisplayEnumeration = {0, {}, kStageDisplayNames};

inline constexpr ParameterInfo<SmoothingParameters> kSmoothingParameterRows[] = {
    {.name = "value_scale", .field = &SmoothingParameters::value_scale, .type = ValueType::Float, .defaultValue = 1.0f},
    {.name = "initial_gaussian",
     .field = &SmoothingParameters::initial_gaussian,
     .type = ValueType::Float,
     .defaultValue = 0.0f,
     .dialog = {DialogControl::Edit, 225, "Initial gaussian blur", true, 0.0f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-gauss", 6},
     .scripting = {FourCC("gauS"), FourCC("#Pxl"), "initial gaussian", "initial simple blurring", Recorded::WhenChanged,
                   1}},
    {.name = "amplitude",
     .field = &SmoothingParameters::amplitude,
     .type = ValueType::Float,
     .defaultValue = 60.0f,
     .dialog = {DialogControl::Edit, 204, "S&trength", true, 0.0f, false, 0.0f, 10.0f},
     .option = {OptionForm::Value, "-dt", 1},
     .scripting = {FourCC("ampL"), FourCC("#Pxl"), "amplitude", "amplitude", Recorded::WhenChanged, 2}},
    {.name = "sharpness",
     .field = &SmoothingParameters::sharpness,
     .type = ValueType::Percent,
     .defaultValue = 0.7f,
     .dialog = {DialogControl::Edit, 206, "&Contour preservation", true, 0.0f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-p", 2},
     .scripting = {FourCC("Shrp"), 0, "sharpness", "contour preservation", Recorded::WhenChanged, 3}},
    {.name = "anisotropy",
     .field = &SmoothingParameters::anisotropy,
     .type = ValueType::Percent,
     .defaultValue = 0.3f,
     .dialog = {DialogControl::Edit, 207, "A&nisotropy", true, 0.0f, true, 1.0f, 0.1f},
     .option = {OptionForm::Value, "-a", 3},
     .scripting = {FourCC("ansO"), 0, "anisotropy", "anisotropy", Recorded::WhenChanged, 4}},
    {.name = "alpha",
     .field = &SmoothingParameters::alpha,
     .type = ValueType::Percent,
     .defaultValue = 0.6f,
     .dialog = {DialogControl::Edit, 208, "Noise sc&ale", true, 0.0f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-alpha", 4},
     .scripting = {FourCC("alpA"), 0, "alpha", "image pre-blurring", Recorded::WhenChanged, 5}},
    {.name = "sigma",
     .field = &SmoothingParameters::sigma,
     .type = ValueType::Percent,
     .defaultValue = 1.1f,
     .dialog = {DialogControl::Edit, 209, "Geometry re&gularity", true, 0.0f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-sigma", 5},
     .scripting = {FourCC("sgmA"), 0, "sigma", "sigma", Recorded::WhenChanged, 6}},
    // Scripts may also pass a pre-normalization value, which arrives here negated.
    {.name = "gfact",
     .field = &SmoothingParameters::gfact,
     .type = ValueType::Percent,
     .defaultValue = 1.0f,
     .dialog = {DialogControl::Edit, 210, "Gfact", false, 0.0f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-fact", 8},
     .scripting = {FourCC("gfcT"), 0, "gfact", "gfact", Recorded::WhenChanged, 7, FourCC("nrmA"), "normalize",
                   "Pre-normalization"}},
    {.name = "dl",
     .field = &SmoothingParameters::dl,
     .type = ValueType::Percent,
     .defaultValue = 0.8f,
     .dialog = {DialogControl::Edit, 211, "Spatial step", true, 0.1f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-dl", 9},
     .scripting = {FourCC("aadL"), 0, "dl", "spatial discretization", Recorded::WhenChanged, 8}},
    {.name = "da",
     .field = &SmoothingParameters::da,
     .type = ValueType::Float,
     .defaultValue = 30.0f,
     .dialog = {DialogControl::Edit, 212, "Angular step", true, 1.0f, true, 360.0f, 0.1f},
     .option = {OptionForm::Value, "-da", 10},
     .scripting = {FourCC("aadA"), FourCC("#Ang"), "da", "angular discretization", Recorded::WhenChanged, 9}},
    {.name = "gauss_prec",
     .field = &SmoothingParameters::gauss_prec,
     .type = ValueType::Percent,
     .defaultValue = 2.0f,
     .dialog = {DialogControl::Edit, 213, "Gauss precision", true, 0.0f, false, 0.0f, 0.1f},
     .option = {OptionForm::Value, "-prec", 11},
     .scripting = {FourCC("gprC"), 0, "gauss precision", "gauss precision", Recorded::WhenChanged, 10}},
    {.name = "interpolation",
     .field = &SmoothingParameters::interpolation,
     .type = ValueType::Enumeration,
     .defaultValue = 0,
     .dialog = {DialogControl::List, 218, "Interpolation", true, 0.0f, true, 2.0f, 0.0f},
     .option = {OptionForm::Value, "-interp", 12},
     .scripting = {FourCC("Intr"), 0, "interpolation", "interpolation", Recorded::WhenChanged, 14},
     .enumeration = &kInterpolationEnumeration},
    // Neither scripted nor remembered: it starts at 0 at every invocation.
    {.name = "stage_display",
     .field = &SmoothingParameters::stage_display,
     .type = ValueType::Enumeration,
     .defaultValue = 0,
     .dialog = {DialogControl::List, 214, "Stage display", true, 0.0f, true, 5.0f, 0.0f},
     .enumeration = &kStageDisplayEnumeration},
    {.name = "iterations",
     .field = &SmoothingParameters::iterations,
     .type = ValueType::Integer,
     .defaultValue = 1,
     .dialog = {DialogControl::Edit, 215, "Iterations", true, 1.0f, false, 0.0f, 1.0f},
     .option = {OptionForm::Value, "-iter", 7},
     .scripting = {FourCC("iteR"), 0, "iterations", "iterations", Recorded::WhenChanged, 13}},
    {.name = "fast_approx",
     .field = &SmoothingParameters::fast_approx,
     .type = ValueType::Boolean,
     .defaultValue = 1,
     .dialog = {DialogControl::CheckBox, 217, "Fast approximation"},
     .option = {OptionForm::Flag, "-fast", 13},
     .scripting = {FourCC("fstA"), 0, "fast approximation", "fast approximation", Recorded::WhenChanged, 11}},
    {.name = "alt_amplitude",
     .field = &SmoothingParameters::alt_amplitude,
     .type = ValueType::Boolean,
     .defaultValue = 1,
     .dialog = {DialogControl::CheckBox, 219, "Alt. amplitude"},
     .option = {OptionForm::Flag, "-alt", 14},
     .scripting = {FourCC("altA"), 0, "alt. amplitude", "alternate amplitude calculate", Recorded::Always, 12}},
};
// The span keeps the row count out of the type, so code that takes the table needs no change when
// a row is added. The rows have static storage, so copies of the span stay valid.
inline constexpr std::span<const ParameterInfo<SmoothingParameters>> kSmoothingParameterTable = kSmoothingParameterRows;

// Read from scripts and remembered, never recorded. The key list continues after the parameters'.
inline constexpr ParameterInfo<PluginSettings> kPluginSettingsRows[] = {
    // 0 "Auto", −1 "Auto-1" from the list; a typed number is limited to 1 … 32.
    {.name = "threads",
     .field = &PluginSettings::threads,
     .type = ValueType::Integer,
     .defaultValue = 0,
     .dialog = {DialogControl::EditableList, 221, "Threads", true, 1.0f, true, 32.0f, 0.0f},
     .scripting = {FourCC("thrD"), 0, "threads", "threads", Recorded::Never, 1}},
    {.name = "gpu",
     .field = &PluginSettings::gpu,
     .type = ValueType::Boolean,
     .defaultValue = 1,
     .dialog = {DialogControl::CheckBox, 226, "GPU"},
     .scripting = {FourCC("gpuB"), 0, "gpu", "enable gpu", Recorded::Never, 2}},
    {.name = "display",
     .field = &PluginSettings::display,
     .type = ValueType::Enumeration,
     .defaultValue = 0,
     .dialog = {DialogControl::List, 229, "", true, 0.0f, true, 2.0f, 0.0f},
     .scripting = {FourCC("dspM"), 0, "display", "display", Recorded::Never, 3},
     .enumeration = &kDisplayModeEnumeration},
};
// These rows carry no option text, and OptionString takes only the smoothing record, so threads,
// gpu and display do not appear in the copied command line.
inline constexpr std::span<const ParameterInfo<PluginSettings>> kPluginSettingsTable = kPluginSettingsRows;

// Fills the defaults from the tables; padding is left untouched.
void SetDefaults(SmoothingParameters& p);
// Gives threads 0 (all processors), gpu 1 and display 0. Remembered or scripted values have to be
// applied after this call, since it overwrites all three.
void SetDefaults(PluginSettings& s);

// The command line the dialog's Copy button puts on the clipboard: every option that differs from
// its default, in a fixed order.
std::string OptionString(const SmoothingParameters& p);

} // namespace calmora
