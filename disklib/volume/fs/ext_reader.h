// ext2/3/4 allocation map (classic 32-byte group descriptors): the block bitmaps of all
// groups, joined into one bitmap at open.
#ifndef DISKLIB_VOLUME_FS_EXT_READER_H
#define DISKLIB_VOLUME_FS_EXT_READER_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

struct EXT_READER {
    u32 firstSector;
    u32 sectorsPerBlock;   // 2, 4 or 8
    u32 blocksCount;
    u32 firstDataBlock;    // 1 with 1,024-byte blocks, else 0
    u8* blockBitmap;       // bit n = block firstDataBlock + n; owned
};

EXT_READER* ExtReaderAlloc();
void ExtReaderInit(EXT_READER* reader);
// 0, DISK_ERR_STRUCTURE, DISK_ERR_NO_MEMORY or a read error.
int ExtOpen(EXT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
int ExtGetUsedSectors(EXT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit);
void ExtReaderDestroy(EXT_READER* reader);

#endif
