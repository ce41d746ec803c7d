// Which vector width the engines use, decided once per process from the processor's features.
// Every path gives the same bits: each one performs the baseline's operations in the baseline's
// order, only on more lanes at once.
//
// CALMORA_SIMD=baseline|avx2|avx512 forces a path (tests and comparisons). A name this build or this
// processor cannot run is reported once on standard error and the baseline path runs instead.
#pragma once

#include <string>

enum class SimdPath {
    Baseline, // 128-bit vectors, plain x86-64
    Avx2,     // 256-bit vectors
    Avx512,   // 512-bit vectors: not built yet, so never chosen
};

const char* SimdPathName(SimdPath path);

// True when this build has the path and the processor (and its operating system) runs it.
bool SimdPathRuns(SimdPath path);

// The path for a CALMORA_SIMD value: null or empty picks the widest path that runs. A value naming
// no path, or a path that does not run, gives the baseline and a message in *pMessage.
SimdPath ChooseSimdPath(const char* forced, std::string* pMessage);

// ChooseSimdPath of the environment's CALMORA_SIMD, decided on the first call; its message, if
// any, goes to standard error once.
SimdPath ProcessSimdPath();
