/*
 * Prints the box through UserMessage, so it shows even with diagnostics disabled, and returns
 * without waiting for anyone.
 */
#include "common/ConsoleMessageBox.h"

#include "common/Diagnostics.h"

MessageBoxAnswer ConsoleMessageBox::Show(const std::string& text, const std::string& caption, MessageBoxType type)
{
    if (type == MessageBoxType::YesNo) {
        UserMessage("%s: %s [answered No]\n", caption.c_str(), text.c_str());
        return MessageBoxAnswer::No;
    }
    UserMessage("%s: %s\n", caption.c_str(), text.c_str());
    return MessageBoxAnswer::Ok;
}
