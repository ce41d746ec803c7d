// Both plug-ins' edit-field tables, taken from the engines' parameter tables.
#include "ui/AcutixDialog.h"
#include "ui/CalmoraDialog.h"

std::span<const EditFieldInfo<CalmoraDialog::Params>> CalmoraDialog::EditFields()
{
    // Built at the first call and kept until the program ends, so the returned span stays valid.
    static const std::vector<EditFieldInfo<Params>> table = BuildEditFieldTable(calmora::kSmoothingParameterTable);
    return table;
}

std::span<const int32_t> CalmoraDialog::FillOrder()
{
    // DialogControls adds the edits in this order; each id must be an Edit row of the table above.
    static constexpr int32_t kOrder[] = {204, 206, 207, 208, 209, 225, 210, 211, 212, 213, 215};
    return kOrder;
}

std::span<const EditFieldInfo<AcutixDialog::Params>> AcutixDialog::EditFields()
{
    static const std::vector<EditFieldInfo<Params>> table = BuildEditFieldTable(acutix::kSharpenParameterTable);
    return table;
}

std::span<const int32_t> AcutixDialog::FillOrder()
{
    // Differs from Calmora's order: 209 precedes 207, and 215 precedes 210.
    static constexpr int32_t kOrder[] = {204, 206, 209, 207, 208, 225, 215, 210, 211};
    return kOrder;
}
