// The two resources every plug-in carries, in typed form: the plug-in property list (what the
// host needs before loading the code: entry point, menu entry, image modes, size limit, enable
// expression, buffer handling) and the scripting terminology (the names scripts and actions use
// for the parameters). Each is stored as a property list (host/PropertyList.h) in its own ELF
// section of the plug-in file, named kPiplSectionName and kTerminologySectionName.
//
// Property list of the plug-in (every property vendor "8BIM", id 0, in this order):
//   "kind" code            "8BFM" for a filter
//   "name" string          menu entry ("Calmora...")
//   "catg" string          menu category ("Noise")
//   "vers" integer         interface version, major in the high 16 bits
//   "8664" string          name of the entry point
//   "mode" integer         supported image modes, a bit (1 << ImageMode) per mode
//   "hstm" list            terminology: version, class code, event code, resource id, scope string
//   "enbl" string          enable expression
//   "ms32" list            largest image: height, width
//   "fici" list            7 filter cases, each a list: input handling, output handling, flags, reserved
// Terminology (vendor "8BIM", id 0):
//   "vers" list            major, minor;   "lang" integer;   "scpt" integer
//   "suit" list            name, description, suite code, level, version
//   "evnt" list            name, description, class code, event code, reply type code, reply flags,
//                          direct parameter type code, direct parameter flags
//   "parm" list            the parameters, each a list: name, key code, type code, description, flags
//   "enum" list            the enumerations, each a list: type code, list of values, each a list:
//                          name, value code, description
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/PropertyList.h"

constexpr const char* kPiplSectionName = "plugin_pipl";
constexpr const char* kTerminologySectionName = "plugin_aete";

// Bits of the "mode" property.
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
};

struct TerminologyParameter {
    std::string name;
    uint32_t key = 0;
    uint32_t type = 0; // "doub", "long", "bool" or an enumeration type code
    std::string description;
    int32_t flags = 0;
};

struct TerminologyEnumValue {
    std::string name;
    uint32_t id = 0;
    std::string description;
};

struct TerminologyEnum {
    uint32_t type = 0;
    std::vector<TerminologyEnumValue> values;
};

struct TerminologyInfo {
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    int32_t language = 0;
    int32_t script = 0;
    std::string suiteName;
    std::string suiteDescription;
    uint32_t suiteId = 0;
    int32_t suiteLevel = 0;
    int32_t suiteVersion = 0;
    std::string eventName;
    std::string eventDescription;
    uint32_t eventClass = 0;
    uint32_t eventId = 0;
    uint32_t replyType = 0;
    int32_t replyFlags = 0;
    uint32_t directType = 0;
    int32_t directFlags = 0;
    std::vector<TerminologyParameter> parameters;
    std::vector<TerminologyEnum> enumerations;

    // The parameter with that name, or null.
    const TerminologyParameter* FindParameter(std::string_view name) const;
    // The enumeration of that type, or null.
    const TerminologyEnum* FindEnumeration(uint32_t type) const;
};

constexpr uint32_t kResourceVendor = plist::FourCC("8BIM");

std::vector<plist::Property> PiplProperties(const PiplInfo& info);
std::vector<plist::Property> TerminologyProperties(const TerminologyInfo& info);

// Decoders of a section's bytes (outside input): an Exception naming the property and the fault
// for anything malformed, a missing property included. Unknown extra properties are ignored.
PiplInfo DecodePipl(std::span<const uint8_t> bytes);
TerminologyInfo DecodeTerminology(std::span<const uint8_t> bytes);
