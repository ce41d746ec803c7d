// The scripting terminology (AETE) resource: the names, keys and types of the parameters that actions
// and scripts may pass, and the value names of the enumerations. One encoder and one decoder, used by
// the plug-ins' build and by hosts.
//
// Byte form (every integer little-endian, no alignment padding anywhere; a Pascal string is a length
// byte and that many characters, not padded to an even length):
//   header      := int16 1 (reserved) | uint8 major | uint8 minor | int16 language | int16 script
//                  | int16 suite count | suite × count
//   suite       := pstring name | pstring description | uint32 suite id | int16 level | int16 version
//                  | int16 event count | event × count
//                  | int16 class count (0) | int16 comparison operator count (0)
//                  | int16 enumeration count | enumeration × count
//   event       := pstring name | pstring description | uint32 class | uint32 event id
//                  | uint32 reply type | pstring reply description | int16 reply flags
//                  | uint32 direct parameter type | pstring its description | int16 its flags
//                  | int16 parameter count | parameter × count
//   parameter   := pstring name | uint32 key | uint32 type | pstring description | int16 flags
//   enumeration := uint32 type | int16 value count | (pstring name | uint32 id | pstring description) × count
// Our plug-ins carry one suite with one event. The decoder reads the first suite's first event and
// that suite's enumerations; it refuses classes and comparison operators, which it cannot skip, and
// any count, length or Pascal string that runs past the end, naming what and where.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TerminologyParameter {
    std::string name;
    uint32_t key = 0;
    uint32_t type = 0; // "doub", "long", "bool" or an enumeration type code
    std::string description;
    uint16_t flags = 0;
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
    std::string replyDescription;
    uint16_t replyFlags = 0;
    uint32_t directType = 0;
    std::string directDescription;
    uint16_t directFlags = 0;
    std::vector<TerminologyParameter> parameters;
    std::vector<TerminologyEnum> enumerations;

    // The parameter with that name, or that key; null when there is none.
    const TerminologyParameter* FindParameter(std::string_view name) const;
    const TerminologyParameter* FindParameterByKey(uint32_t key) const;
    // The enumeration of that type, or null.
    const TerminologyEnum* FindEnumeration(uint32_t type) const;
};

std::vector<uint8_t> EncodeTerminology(const TerminologyInfo& info);
TerminologyInfo DecodeTerminology(std::span<const uint8_t> bytes);
