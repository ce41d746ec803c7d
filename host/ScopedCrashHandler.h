// The crash handling for one call into the plug-in, in the platform's form.
#pragma once

#ifdef _WIN32
#include "host/win32/ScopedCrashHandler.h"
#else
#include "host/posix/ScopedCrashHandler.h"
#endif
