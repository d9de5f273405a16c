// Volumes of a disk: its partitions and the gaps between them, each partition with the
// reader of its file system, so that a copy can ask which sectors are in use.
#ifndef DISKLIB_VOLUME_VOLUME_H
#define DISKLIB_VOLUME_VOLUME_H

#include "disklib/base/types.h"

struct DISK_HANDLE;
struct PARTITION_ENTRY;

// File-system kinds, in the order in which probing tries them; the index of the reader tables.
enum FS_KIND {
    FS_KIND_NTFS = 0,
    FS_KIND_EXT = 1,
    FS_KIND_FAT = 2,
    FS_KIND_XFS = 3,
    FS_KIND_EXFAT = 4,
    FS_KIND_VMFS = 5,
    FS_KIND_HFSPLUS = 6,
    FS_KIND_BTRFS = 7,
    FS_KIND_COUNT = 8
};

// Kinds of volumes without a reader; all their sectors count as used.
enum {
    VOLUME_KIND_UNRECOGNISED = -1,  // a partition whose file system no reader accepted
    VOLUME_KIND_GAP = -2            // sectors outside every partition
};

struct VOLUME {
    u32 firstSector;  // absolute, 512-byte sectors
    u32 sectorCount;
    i32 kind;         // an FS_KIND, VOLUME_KIND_UNRECOGNISED or VOLUME_KIND_GAP
    void* reader;     // the kind's reader object, owned; NULL for the kinds without reader
};

// Volumes in sector order; a built list covers the disk from sector 0 to its end.
struct VOLUME_LIST {
    u32 count;
    VOLUME* items;  // owned, MemAlloc
};

void VolumeInit(VOLUME* volume);
// Kinds 0 to FS_KIND_COUNT - 1 open their reader on the range (0 or its error); any other
// kind makes the volume an unrecognised one over the range and returns 0.
int VolumeOpenKind(VOLUME* volume, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                   i32 kind);
// Tries every kind in FS_KIND order; the first that opens wins. None: DISK_ERR_ARGUMENT.
// An allocation failure inside a reader ends the probe with DISK_ERR_NO_MEMORY.
int VolumeProbe(VOLUME* volume, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
// Writes bits firstBit .. firstBit + count - 1 for the volume's sectors first .. first +
// count - 1 (relative to the volume); 1 = in use. Volumes without reader are all used.
int VolumeGetUsedSectors(VOLUME* volume, u32 first, u32 count, u8* bitmap, u32 firstBit);
void VolumeDestroy(VOLUME* volume);

VOLUME_LIST* VolumeListAlloc();
void VolumeListInit(VOLUME_LIST* list);
// Fills an initialised list with the volumes of the disk; on failure the list stays empty.
int VolumeListBuild(VOLUME_LIST* list, DISK_HANDLE* handle);
void VolumeListDestroy(VOLUME_LIST* list);
// Writes bits 0 .. count - 1 of the bitmap for the disk's sectors firstSector ..
// firstSector + count - 1; 1 = in use. Ranges outside the listed volumes: DISK_ERR_ARGUMENT.
int VolumeListGetUsedSectors(VOLUME_LIST* list, u32 firstSector, u32 count, u8* bitmap);
// Turns partitions sorted by first sector into volumes with gaps between them. With a NULL
// array only counts them into *volumeCount (every check that can fail is made there); with
// an array of that count fills it and opens the readers.
int VolumeListFill(u32 partitionCount, const PARTITION_ENTRY* partitions, DISK_HANDLE* handle,
                   u32* volumeCount, VOLUME* volumes);

#endif
