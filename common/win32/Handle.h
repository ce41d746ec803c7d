// The HANDLE behind a PipeHandle, for the Win32 implementations, and an owner for handles.
#pragma once

#include <windows.h>

#include "common/PipeHandle.h"

inline HANDLE HandleOf(PipeHandle pipe) { return reinterpret_cast<HANDLE>(pipe.Native()); }
inline PipeHandle PipeOf(HANDLE handle) { return PipeHandle(reinterpret_cast<intptr_t>(handle)); }

// Closes the handle it holds (null and INVALID_HANDLE_VALUE hold nothing).
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : m_hHandle(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(OwnedHandle&& other) noexcept : m_hHandle(other.Release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_hHandle = other.Release();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return m_hHandle; }
    bool IsValid() const { return m_hHandle != nullptr && m_hHandle != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        const HANDLE handle = m_hHandle;
        m_hHandle = nullptr;
        return handle;
    }
    void Close()
    {
        if (IsValid())
            CloseHandle(m_hHandle);
        m_hHandle = nullptr;
    }

private:
    HANDLE m_hHandle = nullptr;
};
