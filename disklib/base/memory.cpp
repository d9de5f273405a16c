#include "disklib/base/memory.h"

#include <cstdlib>

void* MemAlloc(u32 size)
{
    // malloc(0) may return NULL; callers treat NULL as failure, so ask for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void MemFree(void* block)
{
    std::free(block);
}

bool MemSizeMul(u32 count, u32 size, u32* product)
{
    u64 wide = (u64)count * size;
    if (wide > UINT32_MAX)
        return false;
    *product = (u32)wide;
    return true;
}

void* MemAllocArray(u32 count, u32 size)
{
    u32 bytes;
    if (!MemSizeMul(count, size, &bytes))
        return NULL;
    return MemAlloc(bytes);
}
