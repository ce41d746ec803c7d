#include "plugins/win32/WindowsProgressView.h"

#include "plugins/win32/HostWindow.h"

bool WindowsProgressView::Run(ProgressTask& task, const char* caption)
{
    if (CurrentHostWindow() == nullptr)
        return m_Console.Run(task, caption);
    return m_Dialog.Run(task, caption);
}
