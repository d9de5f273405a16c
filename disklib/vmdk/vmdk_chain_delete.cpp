// Removing a disk's files: its extent files (only those in its own folder) and its descriptor.
#include "disklib/vmdk/vmdk_chain.h"

#include "disklib/base/file.h"
#include "disklib/vmdk/vmdk_chain_parts.h"

namespace {

// The extent files of the disk at path that are files of their own (none for a monolithic
// sparse disk), every one resolved and checked.
int LoadOwnExtents(const char* path, VMDK_CHAIN_PATHS* extents)
{
    VMDK_CHAIN_DISK disk;
    int result = VmdkChainDiskLoad(&disk, path);
    if (result != DISK_OK) {
        return result;
    }
    if (!VmdkChainIsEmbedded(disk.descriptor)) {
        result = VmdkChainExtentPaths(path, disk.descriptor, extents);
    }
    VmdkChainDiskFree(&disk);
    return result;
}

}  // namespace

int VmdkListFiles(const char* path, VMDK_FILE_VISIT visit, void* user)
{
    VMDK_CHAIN_PATHS extents;
    VmdkChainPathsInit(&extents);
    int result = LoadOwnExtents(path, &extents);
    if (result == DISK_OK) {
        for (u32 i = 0; i < extents.count; ++i) {
            visit(VmdkChainPath(&extents, i), user);
        }
        visit(path, user);
    }
    VmdkChainPathsFree(&extents);
    return result;
}

int VmdkDeleteFiles(const char* path, bool removeVariant)
{
    (void)removeVariant;  // both variants remove the same way
    // Every extent is resolved and checked before the first removal, so a descriptor that
    // names a file elsewhere removes nothing at all.
    VMDK_CHAIN_PATHS extents;
    VmdkChainPathsInit(&extents);
    int result = LoadOwnExtents(path, &extents);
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
