// Settings suggested from the host's image: for the dialog's Auto button, and for a scripted run
// that asks for them (the key tables' suggestKey). It runs on a thread of its own and is polled,
// by the dialog's timer or by the progress view; the result fills the edited values.
#pragma once

#include <cstdint>
#include <string>

#include "common/CImg.h"
#include "host/HostImage.h"

template <class Params>
class SettingsSuggestion {
public:
    virtual ~SettingsSuggestion() = default;
    // The whole host image (a view that outlives this object) and its plane layout; starts at once.
    // threads: the user's thread setting (PluginSettings::threads), which bounds the runs at once.
    virtual void Start(const CImg& image, const PlaneLayout& layout, int32_t threads) = 0;
    // True once it has ended (done, failed or stopped); else false with its progress in 0 … 1.
    virtual bool Poll(float& progress) = 0;
    // After the end: true with the suggested values; false with the error text, empty when it was
    // stopped.
    virtual bool TakeResult(Params& params, std::string& error) = 0;
    // Ends it early and waits for its thread; nothing once ended.
    virtual void Stop() = 0;
};
