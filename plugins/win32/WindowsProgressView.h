// The progress of a Windows plug-in's final run: the "PROGRESS" dialog over the host's window, or,
// for a host that gives no window, the console's progress line with Ctrl-C as Cancel.
#pragma once

#include "host/win32/ConsoleProgressView.h"
#include "ui/win32/Win32ProgressView.h"

class WindowsProgressView : public ProgressView {
public:
    bool Run(ProgressTask& task, const char* caption) override;

private:
    Win32ProgressView m_Dialog;
    ConsoleProgressView m_Console;
};
