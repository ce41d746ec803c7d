#include "common/WakeWord.h"

// libstdc++ waits on a futex here.
void WakeWord::Wait(uint32_t seen) { m_iValue.wait(seen); }

void WakeWord::NotifyAll() { m_iValue.notify_all(); }
