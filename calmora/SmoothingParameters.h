// The complete description of one smoothing run, and the Calmora plug-in's own settings that travel
// with it. Both are sent byte for byte to the worker, so offsets, sizes and padding are part of the
// format (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace calmora {

struct SmoothingParameters {
    float value_scale;      // 1.0 for 8-bit data, 255/32768 for 16-bit data
    float initial_gaussian; // initial blur, first pass only
    float amplitude;
    float sharpness;
    float anisotropy;
    float alpha;
    float sigma;
    float gfact;
    float dl;
    float da;
    float gauss_prec;
    int32_t interpolation; // 0 nearest, 1 linear, 2 Runge-Kutta
    int32_t stage_display; // 0 normal, 1 … 5 a preparation stage
    int32_t iterations;
    uint8_t fast_approx;   // bool byte: non-zero is true
    uint8_t alt_amplitude; // bool byte
    uint8_t padding[2];
};

struct PluginSettings {
    int32_t threads; // 0 all processors, −1 all but one, n ≥ 1 exactly n
    uint8_t gpu;     // bool byte
    uint8_t padding[3];
    int32_t display; // preview display mode: 0 normal, 1 inside, 2 side by side
};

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
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are sent raw and are little-endian");
#endif

// Fills the defaults; padding is left untouched.
void SetDefaults(SmoothingParameters& p);
void SetDefaults(PluginSettings& s);

// The command line the dialog's Copy button puts on the clipboard: every option that differs from
// its default, in a fixed order.
std::string OptionString(const SmoothingParameters& p);

} // namespace calmora
