#include "ui/qt/QtDialogToolkit.h"

#include <QApplication>
#include <QMessageBox>

#include "ui/qt/QtDialogWindow.h"

void QtDialogToolkit::RunModal(ModalClient& client)
{
    QtDialogWindow window(client, m_pOwner);
    client.Attach(window);
    client.Handle(DialogMessage::Create());
    if (!window.Ended())
        window.exec();
    client.Detach();
}

void QtDialogToolkit::ShowMessageBox(const std::string& text, const std::string& caption)
{
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, m_pOwner);
    box.exec();
}

// Also false for a plain QCoreApplication or when no application exists.
bool HasQtWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
