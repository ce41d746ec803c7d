// Every template definition of the filter dialog, for the one file per plug-in that instantiates
// them for its dialog trait.
#pragma once

#include "ui/DialogProcedure.inl"
#include "ui/PreviewRenderer.inl"
#include "ui/ShowFilterDialog.inl"

#define INSTANTIATE_FILTER_DIALOG(Dialog)                                                                              \
    template class PreviewRenderer<Dialog>;                                                                            \
    template class DialogProcedure<Dialog>;                                                                            \
    template int32_t ShowFilterDialog<Dialog>(PreviewRenderer<Dialog>&,                                                \
                                              DialogModel<Dialog::Params, Dialog::Settings>&, DialogToolkit&)
