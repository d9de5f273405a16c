// Allocation map of HFS+ and HFSX volumes: which sectors of the volume hold data.
#ifndef DISKLIB_VOLUME_FS_HFSPLUS_READER_H
#define DISKLIB_VOLUME_FS_HFSPLUS_READER_H

#include "disklib/base/record_array.h"
#include "disklib/base/types.h"
#include "disklib/volume/fs/hfsplus_format.h"

struct DISK_HANDLE;

// One extent of a fork, with the number of fork blocks that precede it.
struct HFSPLUS_EXTENT {
    u32 startBlock;
    u32 blockCount;
    u32 firstFileBlock;
};

struct HFSPLUS_READER {
    u32 firstSector;
    u32 blockSize;
    u32 totalBlocks;
    u32 variant;                          // 0 "H+", 1 "HX"
    HFSPLUS_EXTENT extentsFileExtents[8];  // the extents-overflow file, from its own fork data
    u32 extentsFileExtentCount;
    HFSPLUS_VOLUME_HEADER header;
    u32 sectorsPerBlock;
    u8* bitmap;                           // allocation file bits, most significant bit first
    u32 sectorCount;                      // size of the volume: no read leaves it
};

HFSPLUS_READER* HfsPlusReaderAlloc();
void HfsPlusReaderInit(HFSPLUS_READER* reader);
// DISK_OK with the allocation bitmap loaded, or an error with the reader left empty.
// A volume that was not cleanly unmounted is declined: its bitmap may lag behind the files.
int HfsPlusOpen(HFSPLUS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount);
// Bit (firstBit + k) = 1 when volume sector (firstSector + k) is in use; sectors past the
// last allocation block count as used.
int HfsPlusGetUsedSectors(HFSPLUS_READER* reader, u32 firstSector, u32 count, u8* bits,
                          u32 firstBit);
void HfsPlusReaderDestroy(HFSPLUS_READER* reader);

// Steps of the open, exposed for tests.
// Extents of one fork: the eight in its fork data, then (unless overflowForbidden) the
// records of the extents-overflow B-tree. extents receives HFSPLUS_EXTENT records.
int HfsPlusGetForkExtents(HFSPLUS_READER* reader, DISK_HANDLE* disk,
                          const HFSPLUS_FORK_DATA* fork, u32 fileId, bool overflowForbidden,
                          RECORD_ARRAY* extents);
// length bytes at byte offset of a fork given by its extents.
int HfsPlusReadFork(HFSPLUS_READER* reader, DISK_HANDLE* disk, const HFSPLUS_EXTENT* extents,
                    u32 count, u64 offset, u32 length, void* buffer);

#endif
