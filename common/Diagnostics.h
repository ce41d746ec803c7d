// Every diagnostic line of the system goes through Log. Lines are discarded unless diagnostics are
// enabled (the debug console is open, or the process is the worker, whose standard error already is
// the plug-in's diagnostic stream). Messages meant for the user do not go through here: they are
// always written to standard error.
#pragma once

#include <functional>
#include <string_view>

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

void EnableDiagnostics(bool enabled);
bool DiagnosticsEnabled();

// Receives every diagnostic line instead of standard error (tests use it to read what was printed).
// Lines reach the sink even when diagnostics are disabled. An empty function restores the default.
using DiagnosticSink = std::function<void(std::string_view line)>;
void SetDiagnosticSink(DiagnosticSink sink);

// Writes a user message to standard error, whatever the diagnostics setting.
void UserMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
