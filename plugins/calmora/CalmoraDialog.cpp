#include "plugins/calmora/CalmoraDialog.h"

#include "plugins/calmora/CalmoraSuggestion.h"
#include "ui/ControlIds.h"
#include "ui/FilterDialogDefinitions.inl"
#include "worker/RemoteRun.h"

std::span<const EditFieldInfo<CalmoraDialog::Params>> CalmoraDialog::EditFields()
{
    static const std::vector<EditFieldInfo<Params>> table = BuildEditFieldTable(calmora::kSmoothingParameterTable);
    return table;
}

std::span<const int32_t> CalmoraDialog::FillOrder()
{
    static constexpr int32_t kOrder[] = {204, 206, 207, 208, 209, 225, 210, 211, 212, 213, 215};
    return kOrder;
}

std::span<const int32_t> CalmoraDialog::OptionOrder()
{
    static constexpr int32_t kOrder[] = {control::kFastApprox,   control::kAltAmplitude, control::kInterpolation,
                                         control::kStageDisplay, control::kThreads,      control::kGpu};
    return kOrder;
}

std::unique_ptr<FilterRun<CalmoraDialog::Params, CalmoraDialog::Settings>> CalmoraDialog::MakePreviewRun()
{
    return std::make_unique<RemoteRun>();
}

std::unique_ptr<SettingsSuggestion<CalmoraDialog::Params>> CalmoraDialog::MakeSuggestion()
{
    return std::make_unique<CalmoraSuggestion>();
}

INSTANTIATE_FILTER_DIALOG(CalmoraDialog);
