// A stack of its own for the crash handler on the calling thread, for the object's lifetime. A
// thread that overflows its stack cannot run a signal handler on it, and alternate stacks belong
// to one thread each: every thread we start makes one of these first thing, so that a stack
// overflow on it still ends with a crash report and the message.
#pragma once

#include <cstddef>

class AlternateSignalStack {
public:
    AlternateSignalStack();
    // Puts back the stack the thread had before (usually none).
    ~AlternateSignalStack();
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

    // False when the memory could not be had; the thread then runs without (as before).
    bool Installed() const { return m_bInstalled; }

private:
    void* m_pMemory = nullptr;
    size_t m_nMemoryBytes = 0;
    bool m_bInstalled = false;
    // The thread's previous alternate stack.
    void* m_pPreviousStack = nullptr;
    size_t m_nPreviousBytes = 0;
    int m_iPreviousFlags = 0;
};
