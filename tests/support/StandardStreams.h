// The protocol's byte source and sink over a test worker's standard input and output, for the
// stand-in workers the tests start in place of the real one.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "worker/ByteStream.h"

namespace testsupport {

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

} // namespace testsupport
