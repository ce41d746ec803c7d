// Compiled alone by the 32-bit Windows compiler (.ci/run): the host interface's layout checks then
// hold its records to their Win32 offsets and sizes.
#include "host/HostInterface.h"
