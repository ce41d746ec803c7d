// The two resources every plug-in carries, in typed form: the plug-in property list (what the host
// needs before loading the code: entry point, menu entry, image modes, size limit, enable expression,
// buffer handling, and our parameter descriptions) and the scripting terminology (the names scripts
// and actions use for the parameters). On Linux each lies in its own ELF section of the plug-in file,
// named kPiplSectionName and kTerminologySectionName, in exactly the bytes a Windows plug-in carries
// as its "PiPL" and "AETE" resources 16000.
//
// Properties of the plug-in property list (vendor "8BIM", id 0, in this order; data as it lies in
// the resource, container in host/PropertyList.h):
//   "kind"  uint32 "8BFM" for a filter
//   "name"  Pascal string: menu entry ("Calmora...")
//   "catg"  Pascal string: menu category ("Noise")
//   "vers"  int32 interface version, major in the high 16 bits
//   "8664"  zero-terminated name of the entry point of the x86-64 code
//   "mode"  two flag bytes: bitmap 0x80, grey 0x40, indexed 0x20, RGB 0x10, CMYK 0x08, HSL 0x04,
//           HSB 0x02, multichannel 0x01; then duotone 0x80, Lab 0x40
//   "hstm"  int32 terminology version | uint32 class | uint32 event | int16 terminology resource id
//           | zero-terminated scope (the plug-in's UUID string, also its registry key)
//   "enbl"  zero-terminated enable expression
//   "ms32"  int32 largest height | int32 largest width
//   "fici"  7 filter cases × {int8 input handling, int8 output handling, int8 flags, int8 reserved}
// then our parameter descriptions (host/ParameterDescriptions.h) under our own vendor code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/ParameterDescriptions.h"
#include "host/PropertyList.h"
#include "host/TerminologyResource.h"

constexpr const char* kPiplSectionName = "plugin_pipl";
constexpr const char* kTerminologySectionName = "plugin_aete";

// The image modes, numbered as the host numbers them; PiplInfo::modes has bit (1 << mode) for each.
enum ImageMode : int {
    ImageModeBitmap = 0,
    ImageModeGrayScale = 1,
    ImageModeIndexed = 2,
    ImageModeRGB = 3,
    ImageModeCMYK = 4,
    ImageModeHSL = 5,
    ImageModeHSB = 6,
    ImageModeMultichannel = 7,
    ImageModeDuotone = 8,
    ImageModeLab = 9,
};

// Filter case flags: bit 0 the host does not copy the source into the output buffer, bit 1 the
// filter works with blank data, bit 2 it filters layer masks, bit 3 it writes outside the selection.
enum : int32_t {
    kFilterCaseDontCopyToDestination = 1 << 0,
    kFilterCaseWorksWithBlankData = 1 << 1,
    kFilterCaseFiltersLayerMask = 1 << 2,
    kFilterCaseWritesOutsideSelection = 1 << 3,
};
// The seven cases, in this order: flat without selection, flat with selection, floating selection,
// editable transparency without and with selection, protected transparency without and with.
constexpr int kFilterCaseCount = 7;

struct PiplFilterCase {
    int32_t inputHandling = 0; // 4: matte with white
    int32_t outputHandling = 0;
    int32_t flags = 0;
    int32_t reserved = 0;
};

struct PiplInfo {
    uint32_t kind = 0;
    std::string name;
    std::string category;
    uint32_t version = 0;
    std::string entryPoint;
    uint32_t modes = 0;
    int32_t terminologyVersion = 0;
    uint32_t terminologyClass = 0;
    uint32_t terminologyEvent = 0;
    int32_t terminologyResource = 0;
    std::string scope; // the plug-in's UUID string, also its registry key
    std::string enableExpression;
    int32_t maxHeight = 0;
    int32_t maxWidth = 0;
    std::vector<PiplFilterCase> filterCases;
    // Empty when the plug-in carries no parameter descriptions of ours.
    std::vector<ParameterDescription> parameters;
};

constexpr uint32_t kResourceVendor = plist::FourCC("8BIM");

std::vector<uint8_t> EncodePipl(const PiplInfo& info);
// A decoder of outside input: an Exception naming the property, the fault and the byte for anything
// malformed, a missing property included. Properties of other vendors and unknown keys are skipped.
PiplInfo DecodePipl(std::span<const uint8_t> bytes);
