// The filter dialog a plug-in offers: the Qt dialog when the host runs a QApplication, else the
// no-display form, so a plug-in still loads and runs in a host without a display.
#pragma once

#include <memory>

#include "host/FilterDialog.h"
#include "ui/PreviewFilterDialog.h"
#include "ui/qt/QtDialogToolkit.h"
#include "ui/qt/QtMessageBoxes.h"

template <class Dialog>
class QtFilterDialog : public FilterDialog<ParameterBlock<typename Dialog::Params, typename Dialog::Settings>> {
public:
    using Block = ParameterBlock<typename Dialog::Params, typename Dialog::Settings>;

    int Show(FilterDialogRequest<Block>& request) override
    {
        if (!HasQtWidgets())
            return m_NoDisplay.Show(request);
        QWidget* owner = nullptr;
        if (request.record.platformData)
            owner = reinterpret_cast<QWidget*>(request.record.platformData->hwnd);
        const ScopedQtMessageBoxes boxes;
        QtDialogToolkit toolkit(owner);
        PreviewFilterDialog<Dialog> dialog(toolkit);
        return dialog.Show(request);
    }

private:
    NoDisplayFilterDialog<Block> m_NoDisplay;
};
