/*
 * Turns a raw selector call from the host into work on a FilterPlugin and a result code.
 * RunPluginMain picks the record type from the selector, may switch on diagnostics, answers about
 * itself and hands the rest to DispatchSelector, which passes start on to RunStart. Exceptions are
 * caught at two levels: RunStart maps those of the filter to codes and messages, and RunPluginMain
 * silently turns whatever is left into a code.
 */
#include <new>

#include "common/Diagnostics.h"
#include "common/LargeAllocation.h"
#include "common/MessageBox.h"
#include "host/FilterPlugin.h"
#include "host/HostImage.h"
#include "host/PhotoshopErrorException.h"
#include "host/posix/ScopedCrashHandler.h"

namespace {

void ShowMessage(const FilterPlugin& plugin, const std::string& text)
{
    MessageBoxOnThread(text, plugin.Product(), MessageBoxType::Ok);
}

int16_t RunStart(FilterPlugin& plugin, FilterRecord& record)
{
    // Handlers are tried in order. bad_alloc and PhotoshopErrorException both derive from
    // std::exception, so they must stay ahead of it, or they would show a message and return
    // userCanceledErr.
    try {
        plugin.FilterStart(record);
        Log("UI shutdown\n");
        return noErr;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (const PhotoshopErrorException& e) {
        return e.Code();
    } catch (const std::exception& e) {
        ShowMessage(plugin, e.what());
        return userCanceledErr;
    } catch (...) {
        ShowMessage(plugin, "Unknown exception");
        return userCanceledErr;
    }
}

} // namespace

bool DebugConsoleRequested(const PlatformData* platform)
{
    if (platform == nullptr || !platform->isForegroundProcess || !platform->isKeyDown)
        return false;
    // Evaluation stops at the first no, so the keys are not queried while the host is in the
    // background.
    return platform->isForegroundProcess(platform->context) &&
           platform->isKeyDown(platform->context, hostKeyLeftControl) &&
           platform->isKeyDown(platform->context, hostKeyLeftShift);
}

int16_t DispatchSelector(FilterPlugin& plugin, int16_t selector, FilterRecord& record)
{
    // Must precede the switch: the flag decides whether sizes and rectangles are taken from the
    // 32-bit or the 16-bit fields.
    if (record.bigDocumentData != nullptr)
        record.bigDocumentData->PluginUsing32BitCoordinates = 1;
    switch (selector) {
    case filterSelectorStart:
        return RunStart(plugin, record);
    case filterSelectorContinue: {
        // The host repeats the continue selector until all three rectangles are empty, so clearing
        // them at once ends the sequence.
        const VRect empty{0, 0, 0, 0};
        SetInRect(record, empty);
        SetOutRect(record, empty);
        SetMaskRect(record, empty);
        return noErr;
    }
    default: // parameters, prepare, finish and anything else: nothing to do
        return noErr;
    }
}

void RunPluginMain(FilterPlugin& plugin, int16_t selector, void* record, intptr_t* /*data*/, int16_t* result)
{
    // A C entry: no exception may reach the host.
    try {
        ScopedCrashHandler crashHandler(plugin.Product());
        if (record == nullptr) {
            // The about selector has no result to write, so a null record is passed over silently
            // there.
            if (selector != filterSelectorAbout && result != nullptr)
                *result = errPlugInHostInsufficient;
            return;
        }
        if (selector == filterSelectorAbout) {
            auto& about = *static_cast<AboutRecord*>(record);
            if (DebugConsoleRequested(about.platformData))
                EnableDiagnostics(true);
            ShowMessage(plugin, plugin.AboutText());
            return;
        }
        auto& filter = *static_cast<FilterRecord*>(record);
        if (DebugConsoleRequested(filter.platformData))
            EnableDiagnostics(true);
        const int16_t code = DispatchSelector(plugin, selector, filter);
        // The engines keep freed working images for a like-sized next run; between host calls
        // that memory belongs back to the host (and would be lost if the host unloads us). Only
        // the start selector runs them.
        if (selector == filterSelectorStart)
            ReleaseKeptLargeBlocks();
        if (result != nullptr)
            *result = code;
    } catch (const std::bad_alloc&) {
        // Also reached when building the message text inside a RunStart handler runs out of
        // memory, since handlers of one try block do not catch each other's exceptions.
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = userCanceledErr;
    }
}
