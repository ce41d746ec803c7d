#include "plugins/acutix/AcutixDialog.h"

#include "acutix/SharpenKernel.h"
#include "algorithm/InProcessRun.h"
#include "ui/FilterDialogDefinitions.inl"

std::span<const EditFieldInfo<AcutixDialog::Params>> AcutixDialog::EditFields()
{
    static const std::vector<EditFieldInfo<Params>> table = BuildEditFieldTable(acutix::kSharpenParameterTable);
    return table;
}

std::span<const int32_t> AcutixDialog::FillOrder()
{
    static constexpr int32_t kOrder[] = {204, 206, 209, 207, 208, 225, 215, 210, 211};
    return kOrder;
}

std::unique_ptr<FilterRun<AcutixDialog::Params, AcutixDialog::Settings>> AcutixDialog::MakePreviewRun()
{
    return std::make_unique<InProcessRun<acutix::SharpenKernel>>(acutix::GetProgress);
}

INSTANTIATE_FILTER_DIALOG(AcutixDialog);
