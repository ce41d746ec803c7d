#include "ui/qt/QtProgressView.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "host/ProgressDialogTemplate.h"
#include "ui/qt/QtDialogToolkit.h"
#include "ui/qt/QtMessageBoxes.h"

bool QtProgressView::Run(ProgressTask& task, const char* caption)
{
    if (!HasQtWidgets())
        return m_Console.Run(task, caption);

    const ScopedQtMessageBoxes boxes;
    QDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                     : QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setModal(true);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* bar = new QProgressBar(&dialog);
    bar->setObjectName(QString::number(kProgressBarId));
    bar->setRange(0, kProgressRange);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setMinimumWidth(240);
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName(QString::number(kProgressCancelId));
    cancel->setAutoDefault(false);
    auto* layout = new QHBoxLayout(&dialog);
    layout->addWidget(bar, 1);
    layout->addSpacing(8);
    layout->addWidget(cancel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    task.Start();
    QTimer timer;
    int poll = 0;
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        timer.setInterval(ProgressPollDelay(++poll));
        if (MessageBoxShowing::Any()) // the run asked something: wait for the answer
            return;
        float progress = 0;
        if (task.Poll(progress)) {
            timer.stop();
            dialog.accept();
            return;
        }
        bar->setValue(static_cast<int>(progress * kProgressRange));
    });
    timer.start(ProgressPollDelay(0));
    return dialog.exec() == QDialog::Accepted;
}
