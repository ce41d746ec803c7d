// The protocol's byte source and sink over a test worker's standard input and output, for the
// stand-in workers the tests start in place of the real one.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>

#include "worker/ByteStream.h"

namespace testsupport {

#ifdef _WIN32

// The worker's ends are overlapped pipe handles: every transfer goes with an OVERLAPPED record.
inline long Transfer(DWORD which, void* data, size_t n, bool write)
{
    const HANDLE handle = GetStdHandle(which);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD moved = 0;
    const DWORD size = static_cast<DWORD>(n > 65536 ? 65536 : n);
    BOOL ok = write ? WriteFile(handle, data, size, &moved, &overlapped)
                    : ReadFile(handle, data, size, &moved, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle, &overlapped, &moved, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok ? static_cast<long>(moved) : -1;
}

class FdSource : public worker::ByteSource {
public:
    bool ReadExact(void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        while (n > 0) {
            const long got = Transfer(STD_INPUT_HANDLE, bytes, n, false);
            if (got <= 0)
                return false;
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
};

class FdSink : public worker::ByteSink {
public:
    bool WriteAll(const void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
        while (n > 0) {
            const long put = Transfer(STD_OUTPUT_HANDLE, bytes, n, true);
            if (put <= 0)
                return false;
            bytes += put;
            n -= static_cast<size_t>(put);
        }
        return true;
    }
};

#else

class FdSource : public worker::ByteSource {
public:
    bool ReadExact(void* data, size_t n) override
    {
        auto* bytes = static_cast<uint8_t*>(data);
        while (n > 0) {
            const ssize_t got = read(STDIN_FILENO, bytes, n);
            if (got <= 0)
                return false;
            bytes += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
};

class FdSink : public worker::ByteSink {
public:
    bool WriteAll(const void* data, size_t n) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (n > 0) {
            const ssize_t put = write(STDOUT_FILENO, bytes, n);
            if (put <= 0)
                return false;
            bytes += put;
            n -= static_cast<size_t>(put);
        }
        return true;
    }
};

#endif

} // namespace testsupport
