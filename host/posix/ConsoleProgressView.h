// The progress view without a display: a progress line on standard error when it is a terminal,
// and Ctrl-C as Cancel while it runs. The SIGINT handler is installed only for the run and the
// host's own action restored afterwards; it only sets a flag that the 50 ms poll reads, and the
// default action is back at once, so a second Ctrl-C ends the process as usual. A Ctrl-C that
// cancelled the run is passed on to the host's own handler, when it has one.
#pragma once

#include "host/ProgressView.h"

class ConsoleProgressView : public ProgressView {
public:
    bool Run(ProgressTask& task, const char* caption) override;
};
