// What differs between plug-ins behind the one entry: their names, their about text and
// their start flow. RunPluginMain is the entry both export as PluginMain.
#pragma once

#include <cstdint>
#include <string>

#include "host/HostInterface.h"

// How a fault during a call is caught where the system has structured exceptions (Windows): by the
// process's unhandled-exception filter for the call's duration (a plug-in whose engine runs in a
// worker process), or by a guard that acts on faults in the plug-in's own module and then ends the
// host (one whose engine runs on threads in the host's process).
enum class CrashGuard { ProcessFilter, ModuleGuard };

class FilterPlugin {
public:
    virtual ~FilterPlugin() = default;
    // The plug-in's name: caption of every message box and name of the crash-report folder.
    virtual const char* Product() const = 0;
    virtual std::string AboutText() const = 0;
    virtual CrashGuard CrashGuardKind() const { return CrashGuard::ProcessFilter; }
    // The start selector's flow: returns normally or throws (the entry maps the exception).
    virtual void FilterStart(FilterRecord& record) = 0;
};

// One call of the host: crash handler for the call's duration, the debug console check, then the
// about box or the dispatcher. Nothing escapes it.
void RunPluginMain(FilterPlugin& plugin, int16_t selector, void* record, intptr_t* data, int16_t* result);

// The dispatcher alone, for a FilterRecord: sets PluginUsing32BitCoordinates, then by selector.
// The start selector's exceptions become host codes (and a message box where the text is news).
int16_t DispatchSelector(FilterPlugin& plugin, int16_t selector, FilterRecord& record);

// The host record of the current PluginMain call (null between calls and during the about
// selector, whose AboutRecord has none of its fields), and the host's basic suite of the current
// call (the AboutRecord's for the about selector; null when the host offers none). Set by
// RunPluginMain for the duration of the call.
extern FilterRecord* gFilterRecord;
extern SPBasicSuite* gBasicSuite;
