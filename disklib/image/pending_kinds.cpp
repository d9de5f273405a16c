// Stand-ins for the VMDK bridge until that kind is built: every open fails with
// DISK_ERR_UNSUPPORTED, so no handle of this kind can exist and the other entries are
// never reached.
#include "disklib/image/image_kinds.h"

int ImageVmdkOpen(void** impl, const char*, bool, int)
{
    *impl = NULL;
    return DISK_ERR_UNSUPPORTED;
}

void ImageVmdkClose(void*) {}

void ImageVmdkGetGeometry(const void*, DISK_GEOMETRY*) {}

int ImageVmdkRead(void*, u64, u32, void*) { return DISK_ERR_UNSUPPORTED; }

int ImageVmdkWrite(void*, u64, u32, const void*) { return DISK_ERR_UNSUPPORTED; }

int ImageVmdkIsRangeUnused(void*, const VOLUME_LIST*, u32, u32, u8* unused,
                           IMAGE_PROGRESS_FUNCTION, void*)
{
    *unused = 0;
    return DISK_ERR_UNSUPPORTED;
}

bool ImageVmdkIsSelfContained(const void*) { return false; }

bool ImageVmdkHasParent(const void*) { return false; }

int ImageVmdkIsRangeUnallocated(void*, const VOLUME_LIST*, u32, u32, u8* hole)
{
    *hole = 0;
    return DISK_ERR_UNSUPPORTED;
}
