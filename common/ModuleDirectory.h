// The folder of the shared object or program that contains the calling code, ending with a slash
// (where the plug-in finds Calmora-helper.bin beside itself). Throws Exception when the path
// cannot be found or does not fit.
#pragma once

#include <string>

std::string ModuleDirectory();
