// Settings suggested from the host's image, for the dialog's Auto button: it runs on a thread of
// its own, the dialog polls it from its timer, and the result fills the edited values. A plug-in
// whose dialog trait has kHasSuggestion makes one (MakeSuggestion).
#pragma once

#include <string>

#include "common/CImg.h"
#include "host/HostImage.h"

template <class Params>
class SettingsSuggestion {
public:
    virtual ~SettingsSuggestion() = default;
    // The whole host image (a view that outlives this object) and its plane layout; starts at once.
    virtual void Start(const CImg& image, const PlaneLayout& layout) = 0;
    // True once it has ended (done, failed or stopped); else false with its progress in 0 … 1.
    virtual bool Poll(float& progress) = 0;
    // After the end: true with the suggested values; false with the error text, empty when it was
    // stopped.
    virtual bool TakeResult(Params& params, std::string& error) = 0;
    // Ends it early and waits for its thread; nothing once ended.
    virtual void Stop() = 0;
};
