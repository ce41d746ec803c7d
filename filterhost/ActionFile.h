// ActionFile: one recorded filter step as JSON: the plug-in (menu name and UUID), the descriptor it
// returned, its recordInfo, and the playInfo to replay it with (0 no dialog, 1 show the dialog,
// 2 silent).
#pragma once

#include <cstdint>
#include <string>

#include "filterhost/Descriptor.h"

namespace filterhost {

struct Action {
    std::string plugin; // menu name, for people reading the file
    std::string uuid;   // the plug-in's terminology scope: the one it must be replayed with
    int16_t recordInfo = 0;
    int16_t playInfo = 0;
    Descriptor descriptor;
};

// Throws HostError naming the file on anything missing or malformed.
Action ReadActionFile(const std::string& path);
// Written to a temporary name and renamed.
void WriteActionFile(const std::string& path, const Action& action);

} // namespace filterhost
