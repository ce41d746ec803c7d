// `filterhost suggest Calmora INPUT...`: prints each input's noise estimate and the settings
// suggested for it, without filtering (a run with --suggest has the plug-in suggest them itself).
#pragma once

#include <string>
#include <vector>

#include "filterhost/RunCommand.h"

namespace filterhost {

// Returns the exit code; messages go to standard error.
int Suggest(const GlobalOptions& global, const std::string& plugin, const std::vector<std::string>& inputs);

} // namespace filterhost
