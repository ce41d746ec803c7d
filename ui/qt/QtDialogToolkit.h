// The dialog toolkit over Qt Widgets: the filter dialogs as modal QDialogs owned by the host's
// window. Needs a QApplication, which the host creates.
#pragma once

#include "ui/ShowFilterDialog.h"

class QWidget;

class QtDialogToolkit : public DialogToolkit {
public:
    explicit QtDialogToolkit(QWidget* owner) : m_pOwner(owner) {}
    void RunModal(ModalClient& client) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;

private:
    QWidget* m_pOwner;
};

// Whether this process has a QApplication to show widgets with (the host made one).
bool HasQtWidgets();
