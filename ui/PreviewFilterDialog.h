// The filter dialog behind the start flow's seam: for each request it builds the preview renderer
// (with its own runner: Calmora's preview worker, or Acutix's in-process Algorithm), runs the dialog
// over a toolkit, stops the preview and hands the chosen values back. A toolkit layer supplies only
// the DialogToolkit: its windows, widgets and events.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "host/FilterDialog.h"
#include "host/ScriptingKeys.h"
#include "ui/PreviewRenderer.h"
#include "ui/Records.h"
#include "ui/ShowFilterDialog.h"

template <class Dialog>
class PreviewFilterDialog : public FilterDialog<ParameterBlock<typename Dialog::Params, typename Dialog::Settings>> {
public:
    using Block = ParameterBlock<typename Dialog::Params, typename Dialog::Settings>;
    using RunnerFactory = std::function<std::unique_ptr<typename Dialog::Runner>()>;

    explicit PreviewFilterDialog(
        DialogToolkit& toolkit, RunnerFactory makeRunner = [] { return std::make_unique<typename Dialog::Runner>(); })
        : m_Toolkit(toolkit), m_MakeRunner(std::move(makeRunner))
    {
    }

    int Show(FilterDialogRequest<Block>& request) override
    {
        PreviewRenderer<Dialog> preview(m_MakeRunner());
        preview.m_HostImage.View(request.source, 0, 0);
        preview.m_HostMask.View(request.mask, 0, 0);
        preview.m_HostLayout = request.layout;
        CopyRecord(preview.m_PreviewParams, request.block.params);
        CopyRecord(preview.m_PreviewSettings, request.block.settings);
        if constexpr (!Dialog::kCalmora)
            preview.ConvertHostImage(); // once, so that pans need no conversion
        const int outcome = ShowFilterDialog(preview, m_Toolkit);
        preview.Stop();
        preview.m_SourceTile.Free();
        if (outcome == kDialogStore || outcome == kDialogFilter) {
            CopyRecord(request.block.params, preview.m_PreviewParams);
            CopyRecord(request.block.settings, preview.m_PreviewSettings);
        }
        return outcome;
    }

private:
    DialogToolkit& m_Toolkit;
    RunnerFactory m_MakeRunner;
};
