// Our own plug-in property: what a host needs beyond the terminology to offer a plug-in's parameters
// the way its dialog does. The terminology names each key and its type; this property adds, per
// scripting key, the default, the unit, the dialog's limits and wheel step, whether the descriptor
// carries the value in percent, and a name without spaces or signs for shells and procedure
// arguments. It lives in the property list under our own vendor code, after the standard
// properties, so a host that does not know it skips it.
//
// Data of the property (vendor kParameterVendor, key kParameterDescriptionsKey, id 0), every integer
// and float little-endian, nothing aligned:
//   uint16 layout version (1) | uint16 entry count | entry × count
//   entry := uint16 entry length (the bytes that follow it in this entry)
//            | uint32 key | uint8 flags | uint32 unit (a four-character code, 0 for none)
//            | float32 default | float32 minimum | float32 maximum | float32 wheel step
//            | Pascal string shell name
//   flags := bit 0 percent: the scripting descriptor carries the value × 100 with unit "#Prc" (the
//                  registry the plain fraction); default, limits and step are the plain fraction
//            bit 1 the dialog keeps the value at or above the minimum
//            bit 2 the dialog keeps the value at or below the maximum
//            bit 3 recorded: a filter parameter that actions record; clear for the plug-in's own
//                  settings (threads, display), which are only read and remembered
//            bit 4 negated: the key carries the value of the entry before it, negated; the plug-in
//                  writes it instead of that entry's key when the value is not above 0
// A wheel step of 0 means the dialog has no edit for the key. The entries follow the plug-in's
// remembered-settings key order. A later layout may append fields to an entry (the decoder skips
// what it does not know, by the entry length); a change of meaning takes a new layout version,
// which this decoder refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/PropertyList.h"

constexpr uint32_t kParameterVendor = plist::FourCC("Clmr");
constexpr uint32_t kParameterDescriptionsKey = plist::FourCC("prmD");
constexpr uint16_t kParameterDescriptionsLayout = 1;

enum : uint8_t {
    kParameterPercent = 1 << 0,
    kParameterHasMinimum = 1 << 1,
    kParameterHasMaximum = 1 << 2,
    kParameterRecorded = 1 << 3,
    kParameterNegated = 1 << 4,
};

struct ParameterDescription {
    uint32_t key = 0;
    uint8_t flags = 0;
    uint32_t unit = 0;
    float defaultValue = 0; // as this key carries it, in the record's units
    float minimum = 0;
    float maximum = 0;
    float wheelStep = 0;
    std::string shellName; // "amount-plus"

    bool Percent() const { return (flags & kParameterPercent) != 0; }
    bool HasMinimum() const { return (flags & kParameterHasMinimum) != 0; }
    bool HasMaximum() const { return (flags & kParameterHasMaximum) != 0; }
    bool Recorded() const { return (flags & kParameterRecorded) != 0; }
    bool Negated() const { return (flags & kParameterNegated) != 0; }
};

std::vector<uint8_t> EncodeParameterDescriptions(const std::vector<ParameterDescription>& descriptions);
// data is the property's data, found at byte offset of the property list (for messages).
std::vector<ParameterDescription> DecodeParameterDescriptions(std::span<const uint8_t> data, size_t offset);

// The description of that key, or null.
const ParameterDescription* FindParameterDescription(const std::vector<ParameterDescription>& descriptions,
                                                     uint32_t key);
