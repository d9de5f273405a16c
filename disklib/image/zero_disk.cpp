// The zero disk: reads give zeros at any position, writes are refused.
#include "disklib/image/zero_disk.h"

#include <cstring>

#include "disklib/base/memory.h"

void ZeroDiskClose(DISK_GEOMETRY* geometry)
{
    // Only the geometry copy is cleared; it is not freed here.
    memset(geometry, 0, sizeof(*geometry));
}

int ZeroDiskRead(u64, u32 length, void* buffer)
{
    // There is no range check: any offset and length read as zeros, and the offset is not used.
    memset(buffer, 0, length);
    return DISK_OK;
}

int ZeroDiskWrite(u64, u32, const void*)
{
    return DISK_ERR_WRITE;
}

int ImageOpenZeroDisk(DISK_HANDLE* handle, const DISK_GEOMETRY* geometry)
{
    if (handle->impl != NULL || geometry == NULL) {
        return DISK_ERR_ARGUMENT;
    }
    // The geometry is copied, so the caller's structure need not outlive the handle.
    DISK_GEOMETRY* copy = static_cast<DISK_GEOMETRY*>(MemAlloc(sizeof(DISK_GEOMETRY)));
    if (copy == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    *copy = *geometry;
    handle->type = DISK_TYPE_ZERO;
    handle->impl = copy;
    return DISK_OK;
}
