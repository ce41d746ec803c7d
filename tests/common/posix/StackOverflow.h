// A stack overflow on purpose, for the tests of the crash handler's reach.
#pragma once

namespace stackoverflow {

inline volatile bool gStop = false;

[[gnu::noinline]] inline int Overflow(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (gStop)
        return frame[0];
    return Overflow(depth + 1) + frame[0];
}

} // namespace stackoverflow
