// PluginMain of a Windows plug-in: the shared entry, with the call's message boxes (the about box,
// an error) owned by the host's window when the host gives one.
#pragma once

#include <cstdint>

#include "host/FilterPlugin.h"

void RunWindowsPluginMain(FilterPlugin& plugin, int16_t selector, void* record, intptr_t* data, int16_t* result);
