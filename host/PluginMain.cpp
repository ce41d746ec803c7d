#include <new>

#include "common/Diagnostics.h"
#include "common/LargeAllocation.h"
#include "common/MessageBox.h"
#include "host/DebugConsoleKeys.h"
#include "host/FilterPlugin.h"
#include "host/HostImage.h"
#include "host/PhotoshopErrorException.h"
#include "host/ScopedCrashHandler.h"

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

// gFilterRecord and gBasicSuite for one call; the values before it come back afterwards.
class CurrentCall {
public:
    CurrentCall(FilterRecord* record, SPBasicSuite* basic) : m_pRecord(gFilterRecord), m_pBasic(gBasicSuite)
    {
        gFilterRecord = record;
        gBasicSuite = basic;
    }
    ~CurrentCall()
    {
        gFilterRecord = m_pRecord;
        gBasicSuite = m_pBasic;
    }
    CurrentCall(const CurrentCall&) = delete;
    CurrentCall& operator=(const CurrentCall&) = delete;

private:
    FilterRecord* m_pRecord;
    SPBasicSuite* m_pBasic;
};

} // namespace

FilterRecord* gFilterRecord = nullptr;
SPBasicSuite* gBasicSuite = nullptr;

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
        ScopedCrashHandler crashHandler(plugin.Product(), plugin.CrashGuardKind());
        if (record == nullptr) {
            if (selector != filterSelectorAbout && result != nullptr)
                *result = errPlugInHostInsufficient;
            return;
        }
        if (selector == filterSelectorAbout) {
            const CurrentCall call(nullptr, static_cast<AboutRecord*>(record)->sSPBasic);
            if (DebugConsoleKeysHeld(gBasicSuite))
                EnableDiagnostics(true);
            ShowMessage(plugin, plugin.AboutText());
            return;
        }
        auto& filter = *static_cast<FilterRecord*>(record);
        const CurrentCall call(&filter, filter.sSPBasic);
        if (DebugConsoleKeysHeld(gBasicSuite))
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
        if (result != nullptr && selector != filterSelectorAbout)
            *result = memFullErr;
    } catch (...) {
        if (result != nullptr && selector != filterSelectorAbout)
            *result = userCanceledErr;
    }
}
