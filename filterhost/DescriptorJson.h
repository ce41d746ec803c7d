// Descriptors as JSON, for the registry and action files: an array of items in key order, each
// {"key": "ampL", "type": "UntF", "unit": "#Pxl", "value": 40}. Enumerations carry "enumType" and
// a four-character "value"; numbers that JSON cannot hold (infinities, NaN) are the strings "inf",
// "-inf" and "nan".
#pragma once

#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "filterhost/Descriptor.h"

namespace filterhost {

// The JSON library's message without its "[json.exception...]" prefix, for a message that names the file.
std::string JsonErrorText(const std::exception& error);

nlohmann::json DescriptorToJson(const Descriptor& descriptor);
// Throws HostError starting with `where` (the file and the place in it) on anything malformed.
Descriptor DescriptorFromJson(const nlohmann::json& items, const std::string& where);

} // namespace filterhost
