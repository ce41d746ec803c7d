#include "common/ConsoleAttached.h"

#include "common/Diagnostics.h"

// Here the debug console is the diagnostic stream on standard error, open when diagnostics are on.
bool ConsoleAttached() { return DiagnosticsEnabled(); }
