#include "common/SystemErrorText.h"

#include <cerrno>
#include <cstring>

const int kSystemErrorTimedOut = ETIMEDOUT;
const int kSystemErrorBrokenPipe = EPIPE;

int LastSystemError() { return errno; }

std::string SystemErrorText(int code)
{
    char buffer[1024];
    // GNU strerror_r: returns either buffer or a static string.
    std::string text = strerror_r(code, buffer, sizeof(buffer));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
