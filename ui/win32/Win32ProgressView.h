// The progress dialog on Windows: the "PROGRESS" dialog resource (a smooth bar, id 216, and
// Cancel, id 2) created with the module's activation context, polling its task on a timer.
#pragma once

#include "host/ProgressView.h"

class Win32ProgressView : public ProgressView {
public:
    bool Run(ProgressTask& task, const char* caption) override;
};
