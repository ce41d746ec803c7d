#include "common/WakeWord.h"

#include <windows.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the wait needs the word's own storage");

void WakeWord::Wait(uint32_t seen) { WaitOnAddress(&m_iValue, &seen, sizeof(seen), INFINITE); }

void WakeWord::NotifyAll() { WakeByAddressAll(&m_iValue); }
