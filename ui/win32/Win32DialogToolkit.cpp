#include "ui/win32/Win32DialogToolkit.h"

#include <commctrl.h>

#include "ui/win32/ActivationContext.h"
#include "ui/win32/Win32DialogWindow.h"

void InitDialogControls()
{
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
}

Win32DialogToolkit::Win32DialogToolkit(HWND owner, const char* templateName, HMODULE module)
    : m_hOwner(owner), m_sTemplate(templateName), m_hModule(module)
{
}

void Win32DialogToolkit::RunModal(ModalClient& client)
{
    const ScopedActivationContext activation(m_hModule);
    InitDialogControls();
    Win32DialogWindow window(client, m_hModule, m_sTemplate.c_str());
    struct Detach {
        ModalClient& client;
        ~Detach() { client.Detach(); }
    } detach{client};
    window.RunModal(m_hOwner);
}

void Win32DialogToolkit::ShowMessageBox(const std::string& text, const std::string& caption)
{
    MessageBoxA(m_hOwner, text.c_str(), caption.c_str(), MB_OK);
}
