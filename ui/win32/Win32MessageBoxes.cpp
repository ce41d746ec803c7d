#include "ui/win32/Win32MessageBoxes.h"

#include <windows.h>

MessageBoxAnswer Win32MessageBoxPresenter::Show(const std::string& text, const std::string& caption,
                                                MessageBoxType type)
{
    // Above the dialog that waits for it, which cannot bring it forward itself.
    const UINT style = (type == MessageBoxType::YesNo ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONWARNING) |
                       MB_SETFOREGROUND | MB_TOPMOST;
    const int answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
    if (type == MessageBoxType::Ok)
        return MessageBoxAnswer::Ok;
    return answer == IDYES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}
