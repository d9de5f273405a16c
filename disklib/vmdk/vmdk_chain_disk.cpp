// A chain member read from its path: its descriptor and the checks of its parent link.
#include "disklib/vmdk/vmdk_chain_parts.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"

void VmdkChainDiskInit(VMDK_CHAIN_DISK* disk)
{
    disk->descriptor = NULL;
    disk->text.data = NULL;
    disk->text.length = 0;
    disk->text.capacity = 0;
}

int VmdkChainDiskLoad(VMDK_CHAIN_DISK* disk, const char* path)
{
    VmdkChainDiskInit(disk);
    VMDK_DESCRIPTOR* descriptor = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    if (descriptor == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    FILE* file = NULL;
    if (!FileOpen(path, true, &file)) {
        MemFree(descriptor);
        return DISK_ERR_OPEN;
    }
    int result = VmdkReadDescriptor(file, descriptor, &disk->text);
    FileClose(file);
    if (result != DISK_OK) {
        MemFree(descriptor);
        VmdkChainDiskInit(disk);
        return result;
    }
    disk->descriptor = descriptor;
    return DISK_OK;
}

void VmdkChainDiskFree(VMDK_CHAIN_DISK* disk)
{
    MemFree(disk->descriptor);
    MemFree(disk->text.data);
    VmdkChainDiskInit(disk);
}

int VmdkChainCheckParentLink(const char* childPath, const VMDK_CHAIN_DISK* child,
                             const char* parentPath)
{
    const VMDK_DESCRIPTOR* descriptor = child->descriptor;
    if (!descriptor->hasParent) {
        return DISK_ERR_FORMAT;
    }
    char* linked = (char*)MemAllocArray(2, VMDK_CHAIN_PATH_BYTES);
    if (linked == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    char* parent = linked + VMDK_CHAIN_PATH_BYTES;
    // The operations read the parent from parentPath and write the child's data against it;
    // a parent other than the one the child's link names would mix two disks' contents. The
    // resolved link is normalised, so parentPath is compared in the same form.
    bool same = VmdkChainResolve(&descriptor->parentFileNameHint, descriptor->textEncoding,
                                 childPath, linked) &&
                ((VmdkChainNormalize(parentPath, parent) && strcmp(linked, parent) == 0) ||
                 FileIsSameFile(linked, parentPath));
    MemFree(linked);
    return same ? DISK_OK : DISK_ERR_FORMAT;
}

int VmdkChainRequireChild(const VMDK_CHAIN_DISK* disk)
{
    return disk->descriptor->hasParent ? DISK_OK : DISK_ERR_FORMAT;
}

u64 VmdkChainSectors(const VMDK_DESCRIPTOR* descriptor)
{
    u64 sum = 0;
    for (u32 i = 0; i < descriptor->extentCount; ++i) {
        sum += descriptor->extents[i].sectors;
    }
    return sum;
}
