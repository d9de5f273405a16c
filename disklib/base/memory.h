// All memory of the disk library is allocated and freed here.
#ifndef DISKLIB_BASE_MEMORY_H
#define DISKLIB_BASE_MEMORY_H

#include "disklib/base/types.h"

void* MemAlloc(u32 size);
void MemFree(void* block);

// Multiplies count by size into *product; false when the product does not fit in u32,
// so that a size computed from an on-disk count never wraps before MemAlloc.
bool MemSizeMul(u32 count, u32 size, u32* product);

// MemAlloc of count x size bytes; NULL when the product overflows.
void* MemAllocArray(u32 count, u32 size);

#endif
