// The VMDK kind behind a disk handle: the handle's impl is a MemAlloc'd VMDK_DISK.
#include "disklib/base/memory.h"
#include "disklib/image/image_kinds.h"
#include "disklib/vmdk/vmdk_disk.h"

// Opens the disk at path as a MemAlloc'd VMDK_DISK. *impl is cleared first and set only on
// success, so a caller sees NULL after any failure. An open failure frees the allocation here and
// passes VmdkOpenFile's code on unchanged.
int ImageVmdkOpen(void** impl, const char* path, bool readOnly, int parentMode)
{
    *impl = NULL;
    VMDK_DISK* disk = VmdkDiskAlloc();
    if (disk == NULL)
        return DISK_ERR_NO_MEMORY;
    VmdkDiskInit(disk);
    int result = VmdkOpenFile(disk, path, readOnly, parentMode);
    if (result != DISK_OK) {
        // Only the allocation is released on this path, because the disk was never handed out
        // through *impl.
        MemFree(disk);
        return result;
    }
    *impl = disk;
    return DISK_OK;
}

void ImageVmdkClose(void* impl)
{
    // This and each entry point below casts impl back to VMDK_DISK and forwards to the matching
    // Vmdk call. impl must be the one a successful ImageVmdkOpen stored.
    VmdkClose(static_cast<VMDK_DISK*>(impl));
}

void ImageVmdkGetGeometry(const void* impl, DISK_GEOMETRY* out)
{
    VmdkGetGeometry(static_cast<const VMDK_DISK*>(impl), out);
}

int ImageVmdkRead(void* impl, u64 offset, u32 length, void* buffer)
{
    return VmdkRead(static_cast<VMDK_DISK*>(impl), offset, length, buffer);
}

int ImageVmdkWrite(void* impl, u64 offset, u32 length, const void* buffer)
{
    return VmdkWrite(static_cast<VMDK_DISK*>(impl), offset, length, buffer);
}

int ImageVmdkIsRangeUnused(void* impl, const VOLUME_LIST* volumes, u32 firstSector,
                           u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                           void* progressContext)
{
    return VmdkIsRangeUnused(static_cast<VMDK_DISK*>(impl), volumes, firstSector, sectorCount,
                             unused, progress, progressContext);
}

bool ImageVmdkIsSelfContained(const void* impl)
{
    return VmdkIsSelfContained(static_cast<const VMDK_DISK*>(impl));
}

bool ImageVmdkHasParent(const void* impl)
{
    return VmdkHasParent(static_cast<const VMDK_DISK*>(impl));
}

int ImageVmdkIsRangeUnallocated(void* impl, const VOLUME_LIST* volumes, u32 firstSector,
                                u32 sectorCount, u8* hole)
{
    return VmdkIsRangeUnallocated(static_cast<VMDK_DISK*>(impl), volumes, firstSector,
                                  sectorCount, hole);
}
