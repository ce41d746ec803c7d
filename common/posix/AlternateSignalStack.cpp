#include "common/AlternateSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The crash handler formats a report and takes a backtrace on it: as much as the main thread's.
constexpr size_t kStackBytes = 128 * 1024;

} // namespace

AlternateSignalStack::AlternateSignalStack()
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t minimum = static_cast<size_t>(std::max(0L, sysconf(_SC_MINSIGSTKSZ)));
    const size_t bytes = (std::max(kStackBytes, 4 * minimum) + page - 1) / page * page;
    // One guard page below, so an overflow of the handler itself faults instead of writing on.
    void* memory = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mprotect(memory, page, PROT_NONE);
    m_pMemory = memory;
    m_nMemoryBytes = bytes + page;

    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = bytes;
    stack_t previous = {};
    if (sigaltstack(&stack, &previous) != 0)
        return;
    m_bInstalled = true;
    if ((previous.ss_flags & SS_DISABLE) == 0) {
        m_pPreviousStack = previous.ss_sp;
        m_nPreviousBytes = previous.ss_size;
        m_iPreviousFlags = previous.ss_flags;
    }
}

AlternateSignalStack::~AlternateSignalStack()
{
    if (m_bInstalled) {
        stack_t previous = {};
        if (m_pPreviousStack) {
            previous.ss_sp = m_pPreviousStack;
            previous.ss_size = m_nPreviousBytes;
            previous.ss_flags = m_iPreviousFlags & ~SS_ONSTACK;
        } else {
            previous.ss_flags = SS_DISABLE;
        }
        sigaltstack(&previous, nullptr);
    }
    if (m_pMemory)
        munmap(m_pMemory, m_nMemoryBytes);
}
