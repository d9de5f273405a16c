// Removing a disk's files: its extent files (only those in its own folder) and its descriptor.
#include "disklib/vmdk/vmdk_chain.h"

#include "disklib/base/file.h"
#include "disklib/vmdk/vmdk_chain_parts.h"

int VmdkDeleteFiles(const char* path, bool removeVariant)
{
    (void)removeVariant;  // both variants remove the same way
    VMDK_CHAIN_DISK disk;
    int result = VmdkChainDiskLoad(&disk, path);
    if (result != DISK_OK) {
        return result;
    }
    // Every extent is resolved and checked before the first removal, so a descriptor that
    // names a file elsewhere removes nothing at all.
    VMDK_CHAIN_PATHS extents;
    VmdkChainPathsInit(&extents);
    if (!VmdkChainIsEmbedded(disk.descriptor)) {
        result = VmdkChainExtentPaths(path, disk.descriptor, &extents);
    }
    VmdkChainDiskFree(&disk);
    for (u32 i = 0; i < extents.count && result == DISK_OK; ++i) {
        if (!FileRemove(VmdkChainPath(&extents, i))) {
            result = DISK_ERR_FORMAT;
        }
    }
    VmdkChainPathsFree(&extents);
    if (result == DISK_OK && !FileRemove(path)) {
        result = DISK_ERR_FORMAT;
    }
    return result;
}
