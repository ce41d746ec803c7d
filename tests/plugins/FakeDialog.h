// The harness of tests/ui/DialogHarness.h for the two plug-ins' own dialogs: their preview runs
// (Calmora's worker from the build folder, Acutix's sharpening in this process) and start values.
#pragma once

#include <memory>
#include <type_traits>

#include "acutix/SharpenKernel.h"
#include "algorithm/InProcessRun.h"
#include "plugins/acutix/AcutixDialog.h"
#include "plugins/calmora/CalmoraDialog.h"
#include "tests/ui/DialogHarness.h"
#include "worker/RemoteRun.h"

template <class Plugin>
constexpr bool kIsCalmora = std::is_same_v<Plugin, CalmoraDialog>;

template <class Plugin>
using TestRunType = std::conditional_t<kIsCalmora<Plugin>, RemoteRun, InProcessRun<acutix::SharpenKernel>>;

// The plug-in's preview run as the tests start it: Calmora's worker from the build folder.
template <class Plugin>
std::unique_ptr<TestRunType<Plugin>> TestRun()
{
    if constexpr (kIsCalmora<Plugin>)
        return std::make_unique<RemoteRun>(CALMORA_HELPER_PATH);
    else
        return std::make_unique<InProcessRun<acutix::SharpenKernel>>(acutix::GetProgress);
}

// The dialog's start values as the start flow hands them over (Calmora on the processor path,
// comparable bit for bit).
template <class Plugin>
void SetStartValues(TestModel<Plugin>& model)
{
    model.m_PreviewParams = Plugin::DefaultParams();
    if constexpr (kIsCalmora<Plugin>) {
        calmora::SetDefaults(model.m_PreviewSettings);
        model.m_PreviewSettings.gpu = 0;
    }
}

template <class Plugin>
struct DialogHarness : GenericDialogHarness<Plugin, TestRunType<Plugin>> {
    explicit DialogHarness(const CImg& host, std::unique_ptr<TestRunType<Plugin>> ownRun = TestRun<Plugin>())
        : GenericDialogHarness<Plugin, TestRunType<Plugin>>(host, std::move(ownRun), SetStartValues<Plugin>)
    {
        if constexpr (kIsCalmora<Plugin>)
            this->window.editableLists.insert(control::kThreads);
    }
};
