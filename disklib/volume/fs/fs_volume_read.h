// Reads of file-system structures, kept inside the volume they belong to.
#ifndef DISKLIB_VOLUME_FS_FS_VOLUME_READ_H
#define DISKLIB_VOLUME_FS_FS_VOLUME_READ_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

// Reads length bytes at byte offset of the volume that occupies sectorCount sectors from
// firstSector of the disk. Offsets come from on-disk pointers, so a range that leaves the
// volume is a damaged structure (DISK_ERR_STRUCTURE), never a read of a neighbour's sectors.
int FsVolumeRead(DISK_HANDLE* disk, u32 firstSector, u32 sectorCount, u64 offset, u32 length,
                 void* buffer);

#endif
