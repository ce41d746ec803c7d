// The progress view without a display on Windows: a progress line on standard error when it is a
// console, and Ctrl-C (or Ctrl-Break) as Cancel while it runs, through a console control handler
// added for the run and removed after it.
#pragma once

#include "host/ProgressView.h"

class ConsoleProgressView : public ProgressView {
public:
    bool Run(ProgressTask& task, const char* caption) override;
};
