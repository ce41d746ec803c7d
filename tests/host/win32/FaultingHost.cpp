// Test stand-in for a host that a plug-in call faults in: loads the plug-in file its first argument
// names and replays its filter without a dialog, with the fault its second argument names.
//   plugin  the image buffer advanceState hands over cannot be touched: the plug-in's own code faults
//   host    the host's own advanceState faults, inside the plug-in's call
// Exit 3 when the call returns.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "FakeHost.h"

namespace {

using PluginMainFunction = void (*)(int16_t, void*, intptr_t*, int16_t*);

FakeHost* gHost = nullptr;
OSErr (*gAdvanceState)() = nullptr;
void* gNoAccess = nullptr;

OSErr UntouchableBuffer()
{
    const OSErr result = gAdvanceState();
    gHost->Record().outData = gNoAccess;
    return result;
}

OSErr FaultingHost()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return gAdvanceState();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const HMODULE module = LoadLibraryA(argv[1]);
    const auto entry = module ? reinterpret_cast<PluginMainFunction>(
                                    reinterpret_cast<void*>(GetProcAddress(module, "PluginMain")))
                              : nullptr;
    if (!entry)
        return 2;
    FakeHost::Options options;
    options.width = 64;
    options.height = 48;
    FakeHost host(options);
    gHost = &host;
    host.Scripting().playInfo = plugInDialogDontDisplay;
    gNoAccess = VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE, PAGE_NOACCESS);
    gAdvanceState = host.Record().advanceState;
    host.Record().advanceState = std::strcmp(argv[2], "host") == 0 ? FaultingHost : UntouchableBuffer;
    std::fflush(stderr);
    intptr_t data = 0;
    int16_t result = 0;
    for (const int16_t selector :
         {int16_t{filterSelectorParameters}, int16_t{filterSelectorPrepare}, int16_t{filterSelectorStart}})
        entry(selector, &host.Record(), &data, &result);
    return 3;
}
