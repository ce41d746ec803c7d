#include "ui/win32/Win32MessageBoxes.h"

namespace {

UINT Buttons(MessageBoxType type)
{
    return type == MessageBoxType::YesNo ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONWARNING;
}

MessageBoxAnswer Answer(MessageBoxType type, int answer)
{
    if (type == MessageBoxType::Ok)
        return MessageBoxAnswer::Ok;
    return answer == IDYES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

} // namespace

MessageBoxAnswer Win32MessageBoxPresenter::Show(const std::string& text, const std::string& caption,
                                                MessageBoxType type)
{
    // Above the dialog that waits for it, which cannot bring it forward itself.
    const UINT style = Buttons(type) | MB_SETFOREGROUND | MB_TOPMOST;
    return Answer(type, MessageBoxA(nullptr, text.c_str(), caption.c_str(), style));
}

MessageBoxAnswer Win32OwnedMessageBoxPresenter::Show(const std::string& text, const std::string& caption,
                                                     MessageBoxType type)
{
    return Answer(type, MessageBoxA(m_hOwner, text.c_str(), caption.c_str(), Buttons(type)));
}
