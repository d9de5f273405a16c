// Allocation map of XFS volumes (version 4 layout): every block counts as used except the
// free extents listed in each allocation group's free-space B+tree by block number.
#ifndef DISKLIB_VOLUME_FS_XFS_READER_H
#define DISKLIB_VOLUME_FS_XFS_READER_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

struct XFS_READER {
    u32 firstSector;
    u32 sectorsPerBlock;
    u32 blockCount;
    u8* bitmap;   // one bit per block, least significant bit first, 1 = in use
};

XFS_READER* XfsReaderAlloc();
void XfsReaderInit(XFS_READER* reader);
// DISK_OK with the block map built, or an error with the reader left empty.
int XfsOpen(XFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount);
// Bit (firstBit + k) = 1 when volume sector (firstSector + k) is in use; sectors past the
// last block count as used.
int XfsGetUsedSectors(XFS_READER* reader, u32 firstSector, u32 count, u8* bits, u32 firstBit);
void XfsReaderDestroy(XFS_READER* reader);

#endif
