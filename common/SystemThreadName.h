// Gives the calling thread a name the system and an attached debugger show.
#pragma once

#include <string>

// The system may keep only the first characters (15 on Linux).
void SetSystemThreadName(const std::string& name);
