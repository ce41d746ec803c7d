// One end of a pipe as the platform names it: a descriptor on POSIX, and wide enough for a Win32
// HANDLE. Not owning: whoever opened the end closes it.
#pragma once

#include <cstdint>

class PipeHandle {
public:
    static constexpr intptr_t kInvalid = -1;

    PipeHandle() = default;
    explicit PipeHandle(intptr_t native) : m_iNative(native) {}

    intptr_t Native() const { return m_iNative; }
    bool IsValid() const { return m_iNative != kInvalid; }

private:
    intptr_t m_iNative = kInvalid;
};
