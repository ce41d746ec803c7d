// The loop of the progress view without a display, the same on every platform: starts the task,
// polls it at the progress dialog's pace, shows a progress line on standard error when that is a
// terminal, and stops at the first poll after interrupted() says so. The platform's view installs
// its Ctrl-C handling around it.
#pragma once

#include <functional>

#include "host/ProgressView.h"

// True when the task finished, false when interrupted.
bool RunConsoleProgressLoop(ProgressTask& task, const char* caption, bool terminal,
                            const std::function<bool()>& interrupted);
