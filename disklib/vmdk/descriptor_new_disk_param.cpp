// The description of a disk to create: one block, the fixed part followed by its extents.
#include "disklib/vmdk/descriptor_generate.h"

#include <cstring>

#include "disklib/base/memory.h"

namespace {

// Bytes of a block with n extents; false when it does not fit in u32.
bool ParamBytes(u32 n, u32* bytes)
{
    u32 extents = 0;
    if (!MemSizeMul(n, sizeof(VMDK_NEW_EXTENT), &extents) ||
        extents > UINT32_MAX - sizeof(VMDK_NEW_DISK_PARAM)) {
        return false;
    }
    *bytes = (u32)sizeof(VMDK_NEW_DISK_PARAM) + extents;
    return true;
}

}  // namespace

VMDK_NEW_DISK_PARAM* VmdkNewDiskParamAlloc(u32 n)
{
    u32 bytes = 0;
    if (n > VMDK_MAX_EXTENTS || !ParamBytes(n, &bytes)) {
        return NULL;
    }
    VMDK_NEW_DISK_PARAM* param = (VMDK_NEW_DISK_PARAM*)MemAlloc(bytes);
    if (param != NULL) {
        param->extentCount = n;
    }
    return param;
}

VMDK_NEW_DISK_PARAM* VmdkNewDiskParamCopy(const VMDK_NEW_DISK_PARAM* param)
{
    u32 bytes = 0;
    if (param->extentCount > VMDK_MAX_EXTENTS || !ParamBytes(param->extentCount, &bytes)) {
        return NULL;
    }
    VMDK_NEW_DISK_PARAM* copy = (VMDK_NEW_DISK_PARAM*)MemAlloc(bytes);
    if (copy != NULL) {
        memcpy(copy, param, bytes);
    }
    return copy;
}

VMDK_NEW_EXTENT* VmdkNewDiskExtents(VMDK_NEW_DISK_PARAM* param)
{
    return reinterpret_cast<VMDK_NEW_EXTENT*>(param + 1);
}

const VMDK_NEW_EXTENT* VmdkNewDiskExtents(const VMDK_NEW_DISK_PARAM* param)
{
    return reinterpret_cast<const VMDK_NEW_EXTENT*>(param + 1);
}
