// The system's error numbers (errno on POSIX, GetLastError on Windows) and their texts.
#pragma once

#include <string>

// The system's text for an error number, without a trailing line break.
std::string SystemErrorText(int code);

// The calling thread's last error number.
int LastSystemError();
// The numbers the pipe layer reports for a time-out and for a peer that has gone.
extern const int kSystemErrorTimedOut;
extern const int kSystemErrorBrokenPipe;
