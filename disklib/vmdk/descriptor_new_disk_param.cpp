#include "disklib/vmdk/descriptor_generate.h"

VMDK_NEW_DISK_PARAM* VmdkNewDiskParamAlloc(u32) { return NULL; }
VMDK_NEW_DISK_PARAM* VmdkNewDiskParamCopy(const VMDK_NEW_DISK_PARAM*) { return NULL; }
VMDK_NEW_EXTENT* VmdkNewDiskExtents(VMDK_NEW_DISK_PARAM* param)
{
    return reinterpret_cast<VMDK_NEW_EXTENT*>(param + 1);
}
const VMDK_NEW_EXTENT* VmdkNewDiskExtents(const VMDK_NEW_DISK_PARAM* param)
{
    return reinterpret_cast<const VMDK_NEW_EXTENT*>(param + 1);
}
