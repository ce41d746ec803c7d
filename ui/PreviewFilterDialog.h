// The filter dialog behind the start flow's seam: for each request it builds the preview renderer
// (with the plug-in's preview run) and the dialog's parameter sets, runs the dialog over a toolkit,
// stops the preview and hands the chosen values back. A toolkit layer supplies only the
// DialogToolkit: its windows, widgets and events.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "host/FilterDialog.h"
#include "host/ScriptingKeys.h"
#include "ui/DialogModel.h"
#include "ui/PreviewRenderer.h"
#include "ui/Records.h"
#include "ui/ShowFilterDialog.h"

template <class Dialog>
class PreviewFilterDialog : public FilterDialog<ParameterBlock<typename Dialog::Params, typename Dialog::Settings>> {
public:
    using Block = ParameterBlock<typename Dialog::Params, typename Dialog::Settings>;
    using Run = FilterRun<typename Dialog::Params, typename Dialog::Settings>;
    using RunFactory = std::function<std::unique_ptr<Run>()>;

    explicit PreviewFilterDialog(DialogToolkit& toolkit, RunFactory makeRun = &Dialog::MakePreviewRun)
        : m_Toolkit(toolkit), m_MakeRun(std::move(makeRun))
    {
    }

    int Show(FilterDialogRequest<Block>& request) override
    {
        PreviewRenderer<Dialog> preview(m_MakeRun());
        DialogModel<typename Dialog::Params, typename Dialog::Settings> model;
        preview.m_HostImage.View(request.source, 0, 0);
        preview.m_HostMask.View(request.mask, 0, 0);
        preview.m_HostLayout = request.layout;
        CopyRecord(model.m_PreviewParams, request.block.params);
        CopyRecord(model.m_PreviewSettings, request.block.settings);
        if constexpr (Dialog::kConvertsWholeImage)
            preview.ConvertHostImage(); // once, so that pans need no conversion
        const int outcome = ShowFilterDialog(preview, model, m_Toolkit);
        preview.Stop();
        preview.m_SourceTile.Free();
        if (outcome == kDialogStore || outcome == kDialogFilter) {
            CopyRecord(request.block.params, model.m_PreviewParams);
            CopyRecord(request.block.settings, model.m_PreviewSettings);
        }
        return outcome;
    }

private:
    DialogToolkit& m_Toolkit;
    RunFactory m_MakeRun;
};
