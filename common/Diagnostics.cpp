/*
 * Formats printf-style lines and hands them to a replaceable sink or to standard error. Log looks
 * at the sink and the enabled flag before formatting, so a discarded line costs no formatting;
 * UserMessage consults neither and flushes at once. The sink is guarded by a mutex, while the flag
 * is atomic.
 */
#include "common/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common/Assert.h"

namespace {

std::atomic<bool> gDiagnosticsEnabled{false};

// The sink is replaced rarely (tests); a mutex keeps replacement and use apart.
std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}
DiagnosticSink& Sink()
{
    static DiagnosticSink s;
    return s;
}

std::string FormatV(const char* format, va_list args)
{
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

} // namespace

void Log(const char* format, ...)
{
    std::unique_lock lock(SinkMutex());
    const bool haveSink = static_cast<bool>(Sink());
    if (!haveSink && !gDiagnosticsEnabled.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    const std::string line = FormatV(format, args);
    va_end(args);
    if (haveSink) {
        // The sink runs with the mutex held, so it must not call Log or SetDiagnosticSink itself.
        Sink()(line);
        return;
    }
    // Writing needs no sink, so a slow standard error does not hold up other threads at the mutex.
    lock.unlock();
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void EnableDiagnostics(bool enabled) { gDiagnosticsEnabled.store(enabled); }

bool DiagnosticsEnabled() { return gDiagnosticsEnabled.load(); }

void SetDiagnosticSink(DiagnosticSink sink)
{
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

void UserMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void AssertionFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s (%s:%i)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}
