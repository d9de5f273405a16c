/*
 * Turns a byte range of a volume into a disk read, refusing any range that leaves the volume's
 * sectorCount sectors.
 */
#include "disklib/volume/fs/fs_volume_read.h"

#include "disklib/base/arith.h"
#include "disklib/image/disk_handle.h"

int FsVolumeRead(DISK_HANDLE* disk, u32 firstSector, u32 sectorCount, u64 offset, u32 length,
                 void* buffer)
{
    if (!RangeFits(offset, length, (u64)sectorCount * 512))
        return DISK_ERR_STRUCTURE;
    return ImageRead(disk, (u64)firstSector * 512 + offset, length, buffer);
}
