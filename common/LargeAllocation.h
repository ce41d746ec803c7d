// Storage for large working images. A run touches hundreds of megabytes of fresh memory, and the
// system clears every fresh page at its first touch, which with many threads is a serial queue.
// So big blocks ask for huge pages where the system offers them, and the few most recently freed
// big blocks are kept for the next allocation of a like size: a run that follows a run of the same
// image (a batch, or the dialog's preview after a change) finds its storage ready.
#pragma once

#include <cstddef>

// At least `bytes` bytes aligned to 16, or null. Release with FreeLarge.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block);

// Frees the kept blocks now (for a process about to idle, and for tests).
void ReleaseKeptLargeBlocks();
// Bytes held in kept blocks.
size_t KeptLargeBytes();
