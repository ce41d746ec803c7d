// The Qt dialog fixture of tests/ui/qt for the plug-ins' own dialogs: Calmora's preview in the
// worker from the build folder, on the processor path; Acutix's sharpening in this process.
#pragma once

#include <memory>

#include "plugins/acutix/AcutixDialog.h"
#include "plugins/calmora/CalmoraDialog.h"
#include "tests/ui/qt/QtDialogFixture.h"
#include "worker/RemoteRun.h"

template <>
inline std::unique_ptr<FilterRun<CalmoraDialog::Params, CalmoraDialog::Settings>> QtTestRun<CalmoraDialog>()
{
    return std::make_unique<RemoteRun>(CALMORA_HELPER_PATH);
}

template <>
inline void QtTestStartValues<CalmoraDialog>(DialogModel<CalmoraDialog::Params, CalmoraDialog::Settings>& model)
{
    model.m_PreviewParams = CalmoraDialog::DefaultParams();
    calmora::SetDefaults(model.m_PreviewSettings);
    model.m_PreviewSettings.gpu = 0;
}
