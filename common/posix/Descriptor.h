// The descriptor behind a PipeHandle, for the POSIX implementations.
#pragma once

#include "common/PipeHandle.h"

inline int Descriptor(PipeHandle pipe) { return static_cast<int>(pipe.Native()); }
inline PipeHandle HandleOf(int fd) { return PipeHandle(fd); }
