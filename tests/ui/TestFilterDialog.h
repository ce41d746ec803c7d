// The dialog trait of the tests' own filter (support/TestFilter.h): its edits, its check box, no
// option string, a suggestion for Auto, and its preview run in this process.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "support/TestFilter.h"

struct TestFilterDialog {
    using Params = testfilter::Params;
    using Settings = testfilter::Settings;

    static constexpr const char* kName = "Testfilter";
    static constexpr const char* kAttribution = "Testfilter: a filter for the tests.";
    static constexpr double kRegionFactor = 1.0;
    static constexpr bool kConvertsWholeImage = true;
    static constexpr bool kHasOptionString = false;
    static constexpr bool kHasSuggestion = true;

    static std::span<const ParameterInfo<Params>> ParameterTable() { return testfilter::kParameterTable; }
    static std::span<const ParameterInfo<Settings>> SettingsTable() { return testfilter::kSettingsTable; }
    static std::span<const EditFieldInfo<Params>> EditFields();
    static std::span<const int32_t> FillOrder();
    static std::span<const int32_t> OptionOrder();
    static Params DefaultParams() { return testfilter::DefaultParams(); }
    static std::string OptionString(const Params&) { return {}; }
    static std::unique_ptr<FilterRun<Params, Settings>> MakePreviewRun();
    // None of its own: every test that clicks Auto hands the dialog state one.
    static std::unique_ptr<SettingsSuggestion<Params>> MakeSuggestion() { return nullptr; }
};
