// On Windows the crash filter runs on the faulting thread's own stack; after a stack overflow only
// the stack guarantee is left for it, so each thread we start asks for a guarantee large enough to
// write the minidump. It cannot be taken back, and needs none.
#include "common/AlternateSignalStack.h"

#include <windows.h>

namespace {

constexpr ULONG kGuaranteeBytes = 64 * 1024;

} // namespace

AlternateSignalStack::AlternateSignalStack()
{
    ULONG bytes = kGuaranteeBytes;
    m_bInstalled = SetThreadStackGuarantee(&bytes) != 0;
}

AlternateSignalStack::~AlternateSignalStack() = default;
