#include "tests/ui/TestFilterDialog.h"

#include <vector>

#include "ui/FilterDialogDefinitions.inl"

std::span<const EditFieldInfo<TestFilterDialog::Params>> TestFilterDialog::EditFields()
{
    static const std::vector<EditFieldInfo<Params>> table = BuildEditFieldTable(testfilter::kParameterTable);
    return table;
}

std::span<const int32_t> TestFilterDialog::FillOrder()
{
    static constexpr int32_t kOrder[] = {204, 206, 207};
    return kOrder;
}

std::span<const int32_t> TestFilterDialog::OptionOrder()
{
    static constexpr int32_t kOrder[] = {217};
    return kOrder;
}

std::unique_ptr<FilterRun<TestFilterDialog::Params, TestFilterDialog::Settings>> TestFilterDialog::MakePreviewRun()
{
    return std::make_unique<testfilter::OffsetRun>();
}

INSTANTIATE_FILTER_DIALOG(TestFilterDialog);
