/*
 * Supplies a steady seconds clock, thread names and printf-style strings. SetThreadName stores the
 * full name in thread-local storage, so CurrentThreadName answers for the calling thread alone.
 * StringPrintf formats twice, first to measure and then to write.
 */
#include "common/Helpers.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "common/SystemThreadName.h"

double SecondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
thread_local std::string tThreadName;
}

void SetThreadName(const std::string& fullName, const std::string& shortName)
{
    tThreadName = fullName;
    SetSystemThreadName(shortName.empty() ? fullName : shortName);
}

const std::string& CurrentThreadName() { return tThreadName; }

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
