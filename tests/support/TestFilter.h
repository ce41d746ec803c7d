// A filter that exists only for the tests of the generic layers (host/ and ui/): two plain records
// with one row of each kind a plug-in's tables have, a start-flow trait, a dialog trait, and a run
// in this process that adds `offset` to every sample. No engine is linked for it, so those tests
// exercise the glue and the dialog, not a filter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "algorithm/FilterRun.h"
#include "common/CImg.h"
#include "common/ParameterInfo.h"
#include "host/PluginStartFlow.h"
#include "host/ScriptingKeys.h"
#include "host/SettingsSuggestion.h"
#include "ui/EditFieldInfo.h"

namespace testfilter {

struct Params {
    float value_scale; // as the start flow sets it: 1 for 8 bits, 255/32768 for 16
    float offset;      // added to every sample, on the 8-bit scale
    float share;       // a fraction: the descriptor carries it in percent
    int32_t steps;
    uint8_t invert;
    uint8_t padding[3];
};

struct Settings {
    int32_t threads;
    int32_t display;
};

inline constexpr uint32_t kSuggestKey = FourCC("tsgS");
inline constexpr const char* kUuid = "00000000-7e57-4f11-a000-000000000001";

inline constexpr ParameterInfo<Params> kParameterRows[] = {
    {.name = "value_scale", .field = &Params::value_scale, .type = ValueType::Float, .defaultValue = 1.0f},
    {.name = "offset",
     .field = &Params::offset,
     .type = ValueType::Float,
     .defaultValue = 0.0f,
     .dialog = {DialogControl::Edit, 204, "&Offset", true, -100.0f, true, 100.0f, 1.0f},
     .scripting = {FourCC("offS"), FourCC("#Pxl"), "offset", "offset", Recorded::WhenChanged, 1}},
    {.name = "share",
     .field = &Params::share,
     .type = ValueType::Percent,
     .defaultValue = 0.5f,
     .dialog = {DialogControl::Edit, 206, "&Share", true, 0.0f, true, 1.0f, 0.01f},
     .scripting = {FourCC("shrE"), 0, "share", "share", Recorded::WhenChanged, 2}},
    {.name = "steps",
     .field = &Params::steps,
     .type = ValueType::Integer,
     .defaultValue = 1,
     .dialog = {DialogControl::Edit, 207, "S&teps", true, 1.0f, true, 10.0f, 1.0f},
     .scripting = {FourCC("stpS"), 0, "steps", "steps", Recorded::WhenChanged, 3}},
    {.name = "invert",
     .field = &Params::invert,
     .type = ValueType::Boolean,
     .defaultValue = 0,
     .dialog = {DialogControl::CheckBox, 217, "&Invert"},
     .scripting = {FourCC("invT"), 0, "invert", "invert", Recorded::Always, 4}},
};
inline constexpr std::span<const ParameterInfo<Params>> kParameterTable = kParameterRows;

inline constexpr ParameterInfo<Settings> kSettingsRows[] = {
    {.name = "threads",
     .field = &Settings::threads,
     .type = ValueType::Integer,
     .defaultValue = 0,
     .scripting = {FourCC("thrD"), 0, "threads", "threads", Recorded::Never, 1}},
    {.name = "display",
     .field = &Settings::display,
     .type = ValueType::Enumeration,
     .defaultValue = 0,
     .dialog = {DialogControl::List, 229, "", true, 0.0f, true, 2.0f, 0.0f},
     .scripting = {FourCC("dspM"), 0, "", "", Recorded::Never, 2},
     .enumeration = &kDisplayModeEnumeration},
};
inline constexpr std::span<const ParameterInfo<Settings>> kSettingsTable = kSettingsRows;

using Block = ParameterBlock<Params, Settings>;

inline Params DefaultParams()
{
    Params p{};
    SetDefaults(p, kParameterTable);
    return p;
}

inline Block Defaults()
{
    Block block{};
    block.params = DefaultParams();
    SetDefaults(block.settings, kSettingsTable);
    return block;
}

inline const KeyTables<Params, Settings>& Keys()
{
    static const KeyTables<Params, Settings> tables{kParameterTable, kSettingsTable, kUuid, kSuggestKey};
    return tables;
}

// What the test's runs were started with.
struct RunLog {
    std::vector<Params> params;
    std::vector<Settings> settings;
};

// Adds `offset` to every sample of the image in Start (8-bit samples, clamped) and has ended at
// once; Finished comes from Start itself, which only posts.
class OffsetRun : public FilterRun<Params, Settings> {
public:
    explicit OffsetRun(RunLog* log = nullptr) : m_pLog(log) {}
    void Start(const CImg& image, const CImg&, const Params& params, const Settings& settings) override
    {
        if (m_pLog) {
            m_pLog->params.push_back(params);
            m_pLog->settings.push_back(settings);
        }
        if (image.m_iBytesPerSample == 1)
            for (int y = 0; y < image.m_iHeight; ++y) {
                uint8_t* row = image.Row(y);
                for (int i = 0; i < image.m_iWidth * image.m_iChannels; ++i) {
                    const float v = static_cast<float>(row[i]) + params.offset;
                    row[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        if (m_pCallbacks)
            m_pCallbacks->Finished();
    }
    bool Poll(float& progress) override
    {
        progress = 1;
        return true;
    }
    bool TakeError(std::string&) override { return false; }
    void Stop() override {}
    void SetCallbacks(std::unique_ptr<FilterRunCallbacks> callbacks) override { m_pCallbacks = std::move(callbacks); }

private:
    RunLog* m_pLog;
    std::unique_ptr<FilterRunCallbacks> m_pCallbacks;
};

// A suggestion the test scripts: what it answers and after how many polls, and what it saw.
struct SuggestionScript {
    Params result = DefaultParams();
    std::string error; // a failure's text instead of a result
    int pollsToEnd = 2;
    // Seen:
    int started = 0, stopped = 0;
    int width = 0, height = 0, colourPlanes = 0;
    int32_t threads = 0;
};

class ScriptedSuggestion : public SettingsSuggestion<Params> {
public:
    explicit ScriptedSuggestion(SuggestionScript& script) : m_Script(script) {}
    void Start(const CImg& image, const PlaneLayout& layout, int32_t threads) override
    {
        ++m_Script.started;
        m_Script.width = image.m_iWidth;
        m_Script.height = image.m_iHeight;
        m_Script.colourPlanes = layout.colourPlanes;
        m_Script.threads = threads;
    }
    bool Poll(float& progress) override
    {
        progress = 0.5f;
        return m_Script.pollsToEnd >= 0 && ++m_iPolls >= m_Script.pollsToEnd;
    }
    bool TakeResult(Params& params, std::string& error) override
    {
        error = m_Script.error;
        if (!error.empty() || m_bStopped)
            return false;
        const float scale = params.value_scale;
        params = m_Script.result;
        params.value_scale = scale;
        return true;
    }
    void Stop() override
    {
        ++m_Script.stopped;
        m_bStopped = true;
    }

private:
    SuggestionScript& m_Script;
    int m_iPolls = 0;
    bool m_bStopped = false;
};

// The start flow's trait.
struct FlowTraits {
    using Params = testfilter::Params;
    using Settings = testfilter::Settings;
    static constexpr const char* kName = "Testfilter";
    static constexpr const char* kProgressCaption = "Testing...";
    static constexpr bool kHoldsHostCallLock = false;
    static constexpr bool kLogsHostSteps = false;
    static const KeyTables<Params, Settings>& Keys() { return testfilter::Keys(); }
    static Block Defaults() { return testfilter::Defaults(); }
    static std::string AboutText() { return "A filter for the tests."; }
};

} // namespace testfilter
