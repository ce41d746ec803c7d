// Storage for large working images. Where the system offers huge pages, big blocks ask for them:
// a run touches hundreds of megabytes of fresh memory, and with small pages the first touch of
// each 4 KB page is a fault that all threads queue for.
#pragma once

#include <cstddef>

// At least `bytes` bytes aligned to 16, or null. Release with FreeLarge.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block);
