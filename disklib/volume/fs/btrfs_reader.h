// btrfs volumes: read far enough to know the chunk mapping, block groups and extents, and
// always declined, so that a copy takes every sector of a btrfs partition.
#ifndef DISKLIB_VOLUME_FS_BTRFS_READER_H
#define DISKLIB_VOLUME_FS_BTRFS_READER_H

#include "disklib/base/record_array.h"
#include "disklib/base/types.h"
#include "disklib/volume/fs/btrfs_format.h"

struct DISK_HANDLE;

// One stretch of logical addresses and where it lies in the volume.
struct BTRFS_CHUNK_MAPPING {
    u64 logicalStart;
    u64 length;
    u64 physicalStart;   // bytes from the start of the volume
    DISK_HANDLE* disk;
    u32 firstSector;     // of the volume on the disk
    u32 sectorCount;     // of the volume: no read leaves it
};

struct BTRFS_RANGE {
    u64 start;
    u64 length;
    u64 value;   // block-group flags or extent reference count
};

struct BTRFS_READER {
    u32 firstSector;
    BTRFS_SUPERBLOCK superblock;
    RECORD_ARRAY chunkMap;      // BTRFS_CHUNK_MAPPING, first stripe of each chunk
    RECORD_ARRAY stripeList;    // BTRFS_CHUNK_MAPPING, every stripe, by logical then physical
    u64 extentRoot;
    RECORD_ARRAY blockGroups;   // BTRFS_RANGE
    RECORD_ARRAY extents;       // BTRFS_RANGE, ascending, not overlapping
};

BTRFS_READER* BtrfsReaderAlloc();
void BtrfsReaderInit(BTRFS_READER* reader);
// Never DISK_OK: a btrfs volume is read (so damage is reported as such) and then declined
// with DISK_ERR_STRUCTURE; the reader is empty afterwards.
int BtrfsOpen(BTRFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount);
// Not reached through the reader table (no reader opens); reports every sector as used.
int BtrfsGetUsedSectors(BTRFS_READER* reader, u32 firstSector, u32 count, u8* bits,
                        u32 firstBit);
void BtrfsReaderDestroy(BTRFS_READER* reader);

// The reading part of the open: DISK_OK with the maps and lists loaded (exposed for tests).
int BtrfsLoad(BTRFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount);

// Reads length bytes at a logical address through a sorted map of BTRFS_CHUNK_MAPPING.
int BtrfsReadLogical(const RECORD_ARRAY* map, u64 logical, u32 length, void* buffer);

#endif
