#include "common/ConsoleAttached.h"

#include "common/Diagnostics.h"

// As on every platform, the worker shares the plug-in's diagnostic stream only while the debug
// console is open; otherwise its diagnostics would land in the console of whatever program hosts us.
bool ConsoleAttached() { return DiagnosticsEnabled(); }
