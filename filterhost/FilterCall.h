// FilterCall: one invocation of a filter plug-in on a document, as a host makes it. It fills the
// filter record (sizes and rectangles in 16- and 32-bit form, the plane layout, the filter case,
// the platform data, the handle procedures, the scripting parameters, the basic suite; every other
// field zero), answers advanceState with the whole document buffer and the selection, and calls the
// selectors in a host's order: parameters, prepare, start, continue until the plug-in empties the
// rectangles (at most kMaxContinueCalls times), finish.
//
// Around each call into the plug-in this FilterCall and its HostScripting are the calling thread's
// current ones, which is how the callbacks (which carry no context) find them.
//
// Threading: the plug-in is called, and calls back, on the caller's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/CurrentOnThread.h"
#include "filterhost/Descriptor.h"
#include "filterhost/HostScripting.h"
#include "filterhost/PixelExchange.h"
#include "host/HostInterface.h"

namespace filterhost {

constexpr int kMaxContinueCalls = 64;

struct CallOptions {
    int16_t playInfo = plugInDialogDontDisplay;
    bool debugConsole = false;              // the platform answers "held" for left Ctrl and left Shift
    const Descriptor* descriptor = nullptr; // replayed through descriptorParameters, or none
    bool alpha = false;                     // the last plane is transparency
    void* window = nullptr;                 // owner of the plug-in's windows (a QWidget*), or none
};

struct CallOutcome {
    OSErr result = noErr; // of the first selector that failed, or noErr
    int failedSelector = -1;
    std::optional<Descriptor> recorded; // the descriptor the plug-in handed back after a noErr start
    int16_t recordInfo = 0;
    std::string hostProblem;  // set when the host itself refused a request of the plug-in
    double filterSeconds = 0; // time spent inside the plug-in
};

class FilterCall {
public:
    // buffer is the document (and the output buffer, filled in place); selection may be null.
    FilterCall(PluginMainProc entry, HostScripting& scripting, HostBuffer& buffer, const Selection* selection,
               const CallOptions& options);
    FilterCall(const FilterCall&) = delete;
    FilterCall& operator=(const FilterCall&) = delete;

    CallOutcome Run();

    // The record as the plug-in sees it (tests look into it).
    const FilterRecord& Record() const { return m_Record; }

private:
    static OSErr AdvanceState();
    OSErr Advance();
    Rect ReadRect(const ::Rect& small, const VRect& big) const;
    bool Uses32Bit() const { return m_Big.PluginUsing32BitCoordinates != 0; }
    bool RectanglesEmpty() const;
    OSErr Call(int16_t selector);

    PluginMainProc m_pEntry;
    HostScripting& m_Scripting;
    HostBuffer& m_Buffer;
    const Selection* m_pSelection;
    CallOptions m_Options;
    CallOutcome m_Outcome;

    FilterRecord m_Record{};
    BigDocumentStruct m_Big{};
    PlatformData m_Platform{};
    PIDescriptorParameters m_Descriptors{};
};

// The about selector with an AboutRecord (platform data and basic suite); the plug-in shows its
// box (on standard error here).
void CallAbout(PluginMainProc entry, HostScripting& scripting, bool debugConsole);

} // namespace filterhost
