#include "common/Helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/SystemThreadName.h"

double SecondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// Plain characters, nothing to destroy: at a thread's end MinGW's runtime gives the thread's
// thread_local storage back to the heap before it runs their destructors, so a std::string here
// would free whatever the heap had written into it meanwhile.
thread_local char tThreadName[kThreadNameCapacity + 1];
} // namespace

void SetThreadName(const std::string& fullName, const std::string& shortName)
{
    const size_t n = std::min(fullName.size(), kThreadNameCapacity);
    std::memcpy(tThreadName, fullName.data(), n);
    tThreadName[n] = '\0';
    SetSystemThreadName(shortName.empty() ? fullName : shortName);
}

std::string CurrentThreadName() { return tThreadName; }

std::string StringPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n));
        // The extra byte is for the terminating zero, which lands on the string's own.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}
