// The debug console's question: is the filter invoked from the host's foreground window while left
// Ctrl and left Shift (not either Ctrl or Shift) are held down? Each key is asked separately.
#pragma once

#include "host/HostInterface.h"

// basic: the host's basic suite of the current call, or null. On POSIX systems the answers come from
// the host's platform questions suite; without it the answer is no.
bool DebugConsoleKeysHeld(const SPBasicSuite* basic);
