#include "filterhost/FilterCall.h"

#include <algorithm>
#include <chrono>

namespace filterhost {
namespace {

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

::Rect Small(const Rect& r) { return {Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)}; }

VRect Big(const Rect& r) { return {r.top, r.left, r.bottom, r.right}; }

// Without an owner window the plug-ins print their boxes.
PlatformData Platform(void* window) { return {reinterpret_cast<intptr_t>(window)}; }

using CurrentFilterCall = CurrentOnThread<FilterCall>;

} // namespace

FilterCall::FilterCall(PluginMainProc entry, HostScripting& scripting, HostBuffer& buffer, const Selection* selection,
                       const CallOptions& options)
    : m_pEntry(entry), m_Scripting(scripting), m_Buffer(buffer), m_pSelection(selection), m_Options(options)
{
    const Rect whole{0, 0, buffer.height, buffer.width};
    const Rect filter = selection ? selection->bounds : whole;

    m_Record.advanceState = AdvanceState;
    m_Record.imageSize = {Clamp16(buffer.height), Clamp16(buffer.width)};
    m_Record.wholeSize = m_Record.imageSize;
    m_Record.filterRect = Small(filter);
    m_Record.haveMask = selection != nullptr;
    m_Big.imageSize32 = {buffer.height, buffer.width};
    m_Big.wholeSize32 = m_Big.imageSize32;
    m_Big.filterRect32 = Big(filter);
    m_Record.bigDocumentData = &m_Big;

    m_Record.planes = static_cast<int16_t>(buffer.planes);
    m_Record.depth = static_cast<int16_t>(buffer.bytesPerSample * 8);
    // A flat image is a background without layers; one with alpha is a layer with transparency.
    const int colours = buffer.planes - (options.alpha ? 1 : 0);
    if (options.alpha) {
        m_Record.inLayerPlanes = static_cast<int16_t>(colours);
        m_Record.inTransparencyMask = 1;
        m_Record.filterCase = static_cast<int16_t>(selection ? filterCaseEditableTransparencyWithSelection
                                                             : filterCaseEditableTransparencyNoSelection);
    } else {
        m_Record.inNonLayerPlanes = static_cast<int16_t>(colours);
        m_Record.filterCase = static_cast<int16_t>(selection ? filterCaseFlatImageWithSelection
                                                             : filterCaseFlatImageNoSelection);
    }
    m_Record.outputPadding = 255;

    m_Platform = Platform(options.window);
    m_Record.platformData = &m_Platform;
    m_Record.handleProcs = scripting.Handles();
    m_Descriptors.playInfo = options.playInfo;
    m_Descriptors.descriptor = options.descriptor ? scripting.NewHandle(*options.descriptor) : nullptr;
    m_Descriptors.readDescriptorProcs = scripting.ReadProcs();
    m_Descriptors.writeDescriptorProcs = scripting.WriteProcs();
    m_Record.descriptorParameters = &m_Descriptors;
    m_Record.sSPBasic = scripting.Basic();
}

OSErr FilterCall::AdvanceState()
{
    FilterCall* call = CurrentFilterCall::Get();
    return call != nullptr ? call->Advance() : static_cast<OSErr>(kErrParameter);
}

Rect FilterCall::ReadRect(const ::Rect& small, const VRect& big) const
{
    if (Uses32Bit())
        return {big.top, big.left, big.bottom, big.right};
    return {small.top, small.left, small.bottom, small.right};
}

// All checks come before the first write to the record, so a refused request leaves the data
// pointers as they were and its reason in hostProblem.
OSErr FilterCall::Advance()
{
    const int w = m_Buffer.width, h = m_Buffer.height;
    if (!Uses32Bit() && (w > 32767 || h > 32767)) {
        m_Outcome.hostProblem = "the plug-in uses 16-bit coordinates on a document larger than 32767 pixels";
        return errPlugInHostInsufficient;
    }
    const Rect out = ReadRect(m_Record.outRect, m_Big.outRect32);
    const Rect mask = ReadRect(m_Record.maskRect, m_Big.maskRect32);
    // Bottom and right are exclusive, hence <= h and <= w. An empty rectangle passes whatever its
    // coordinates, as no pointer is made from it.
    auto inside = [&](const Rect& r) {
        return r.Empty() || (r.top >= 0 && r.left >= 0 && r.bottom <= h && r.right <= w);
    };
    if (!inside(out) || !inside(mask)) {
        m_Outcome.hostProblem = "the plug-in asked for a rectangle outside the document";
        return kErrParameter;
    }
    // Plane bounds are inclusive: a buffer of 3 planes must be asked for as 0 to 2.
    if (m_Record.outLoPlane != 0 || m_Record.outHiPlane != m_Buffer.planes - 1 || m_Record.inLoPlane != 0 ||
        m_Record.inHiPlane != m_Buffer.planes - 1) {
        m_Outcome.hostProblem = "the plug-in asked for some of the planes; this host delivers all of them only";
        return errPlugInHostInsufficient;
    }
    if (m_Record.inputRate != 0x10000 || m_Record.maskRate != 0x10000) {
        m_Outcome.hostProblem = "the plug-in asked for subsampled data; this host delivers full resolution only";
        return errPlugInHostInsufficient;
    }
    const size_t pixelBytes = size_t(m_Buffer.planes) * size_t(m_Buffer.bytesPerSample);
    // The stride is that of the whole document row, not of the rectangle. With left 10 in 8-bit
    // RGB, the data starts 10 * 3 * 1 = 30 bytes into the row.
    m_Record.outRowBytes = static_cast<int32_t>(m_Buffer.RowBytes());
    m_Record.outData = out.Empty() ? nullptr : m_Buffer.Row(out.top) + size_t(out.left) * pixelBytes;
    if (m_pSelection && !mask.Empty()) {
        m_Record.maskRowBytes = m_pSelection->width;
        m_Record.maskData = m_pSelection->data.get() + size_t(mask.top) * size_t(m_pSelection->width) +
                            size_t(mask.left);
    } else {
        m_Record.maskRowBytes = 0;
        m_Record.maskData = nullptr;
    }
    return noErr;
}

bool FilterCall::RectanglesEmpty() const
{
    const Rect in = ReadRect(m_Record.inRect, m_Big.inRect32);
    const Rect out = ReadRect(m_Record.outRect, m_Big.outRect32);
    const Rect mask = ReadRect(m_Record.maskRect, m_Big.maskRect32);
    return in.Empty() && out.Empty() && mask.Empty();
}

OSErr FilterCall::Call(int16_t selector)
{
    int16_t result = noErr;
    intptr_t data = 0;
    m_Scripting.SetDebugConsoleKeysHeld(m_Options.debugConsole);
    const CurrentFilterCall call(*this);
    const HostScripting::Scope scripting(m_Scripting);
    const auto start = std::chrono::steady_clock::now();
    m_pEntry(selector, &m_Record, &data, &result);
    m_Outcome.filterSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != noErr && m_Outcome.failedSelector < 0) {
        m_Outcome.result = result;
        m_Outcome.failedSelector = selector;
    }
    return result;
}

CallOutcome FilterCall::Run()
{
    // A failure up to and including start ends the run without finish, and || keeps prepare from
    // being sent after failed parameters.
    if (Call(filterSelectorParameters) != noErr || Call(filterSelectorPrepare) != noErr)
        return m_Outcome;
    if (Call(filterSelectorStart) != noErr)
        return m_Outcome;
    // The plug-in may have replaced the handle during start. If it left the one from the
    // constructor, the played descriptor comes back as recorded; a null or disposed handle records
    // nothing.
    if (const Descriptor* recorded = m_Scripting.FromHandle(m_Descriptors.descriptor)) {
        m_Outcome.recorded = *recorded;
        m_Outcome.recordInfo = m_Descriptors.recordInfo;
    }
    int calls = 0;
    while (!RectanglesEmpty()) {
        // Counted before the call, so 64 continue calls are made and the 65th round is refused.
        if (++calls > kMaxContinueCalls) {
            m_Outcome.hostProblem = "the plug-in still asked for data after " + std::to_string(kMaxContinueCalls) +
                                    " continue calls";
            m_Outcome.result = errPlugInHostInsufficient;
            m_Outcome.failedSelector = filterSelectorContinue;
            break;
        }
        if (Call(filterSelectorContinue) != noErr)
            break;
        // Data for any new request is delivered as at start.
        if (!RectanglesEmpty() && Advance() != noErr) {
            // The outcome gets this one code whichever check in Advance failed; hostProblem tells
            // them apart.
            m_Outcome.result = kErrParameter;
            m_Outcome.failedSelector = filterSelectorContinue;
            break;
        }
    }
    // The plug-in started: finish is its chance to clean up, whatever continue did.
    const OSErr before = m_Outcome.result;
    // An error from finish is reported only when nothing failed before it.
    Call(filterSelectorFinish);
    if (before != noErr)
        m_Outcome.result = before;
    return m_Outcome;
}

void CallAbout(PluginMainProc entry, HostScripting& scripting, bool debugConsole)
{
    PlatformData platform = Platform(nullptr);
    AboutRecord record{};
    record.platformData = &platform;
    record.sSPBasic = scripting.Basic();
    int16_t result = noErr;
    intptr_t data = 0;
    scripting.SetDebugConsoleKeysHeld(debugConsole);
    const HostScripting::Scope current(scripting);
    entry(filterSelectorAbout, &record, &data, &result);
}

} // namespace filterhost
