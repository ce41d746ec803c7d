// The progress dialog in Qt ("PROGRESS": a smooth bar, id 216, and Cancel, id 2), polling its task
// every 50 ms. Without a QApplication it falls back to the console view.
#pragma once

#include "host/ProgressView.h"
#include "host/posix/ConsoleProgressView.h"

class QWidget;

class QtProgressView : public ProgressView {
public:
    bool Run(ProgressTask& task, const char* caption) override;

private:
    ConsoleProgressView m_Console;
};
