#include "common/SystemErrorText.h"

#include <windows.h>

const int kSystemErrorTimedOut = WAIT_TIMEOUT;
const int kSystemErrorBrokenPipe = ERROR_BROKEN_PIPE;

int LastSystemError() { return static_cast<int>(GetLastError()); }

std::string SystemErrorText(int code)
{
    char buffer[1024];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                   sizeof(buffer), nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // A system without a text for the code (Wine has none for WAIT_TIMEOUT) still names it.
    if (text.empty())
        text = "System error " + std::to_string(code);
    return text;
}
