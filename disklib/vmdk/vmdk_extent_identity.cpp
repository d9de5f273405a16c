// Whether the sparse extents of a disk are distinct files. Two extents over one file would
// append their grains at the same place and share one set of tables, so a write to one
// would change the other.
#include "disklib/vmdk/vmdk_disk.h"

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/sort.h"

namespace {

struct FILE_IDENTITY {
    u64 device;
    u64 inode;
};

int CompareIdentity(void* context, i32 a, i32 b, void* user)
{
    (void)user;
    const FILE_IDENTITY* ids = static_cast<const FILE_IDENTITY*>(context);
    if (ids[a].device != ids[b].device)
        return ids[a].device < ids[b].device ? -1 : 1;
    if (ids[a].inode != ids[b].inode)
        return ids[a].inode < ids[b].inode ? -1 : 1;
    return 0;
}

void SwapIdentity(void* context, i32 a, i32 b)
{
    FILE_IDENTITY* ids = static_cast<FILE_IDENTITY*>(context);
    FILE_IDENTITY kept = ids[a];
    ids[a] = ids[b];
    ids[b] = kept;
}

} // namespace

int VmdkCheckDistinctExtentFiles(const VMDK_DISK* disk)
{
    if (disk->flat || disk->extentCount < 2)
        return DISK_OK;
    FILE_IDENTITY* ids =
        static_cast<FILE_IDENTITY*>(MemAllocArray(disk->extentCount, sizeof(FILE_IDENTITY)));
    if (ids == NULL)
        return DISK_ERR_NO_MEMORY;
    int result = DISK_OK;
    for (u32 i = 0; i < disk->extentCount && result == DISK_OK; i++) {
        if (!FileGetIdentity(disk->sparseExtents[i].file, &ids[i].device, &ids[i].inode))
            result = DISK_ERR_OPEN;
    }
    if (result == DISK_OK) {
        QuickSort(ids, 0, (i32)disk->extentCount - 1, CompareIdentity, NULL, SwapIdentity);
        for (u32 i = 1; i < disk->extentCount && result == DISK_OK; i++) {
            if (CompareIdentity(ids, (i32)i - 1, (i32)i, NULL) == 0)
                result = DISK_ERR_FORMAT;
        }
    }
    MemFree(ids);
    return result;
}
