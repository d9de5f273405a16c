// exFAT allocation map: the allocation bitmap named in the root directory.
#ifndef DISKLIB_VOLUME_FS_EXFAT_READER_H
#define DISKLIB_VOLUME_FS_EXFAT_READER_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

struct EXFAT_READER {
    u32 firstSector;
    u32 bytesPerSector;
    u32 clusterSize;          // bytes
    u32 clusterHeapOffset;    // in exFAT sectors
    u32 sectorsPerCluster;    // exFAT sectors
    u32 rootDirectoryCluster;
    u32 clusterCount;
    u8* allocationBitmap;     // bit n = cluster n + 2; owned
};

EXFAT_READER* ExfatReaderAlloc();
void ExfatReaderInit(EXFAT_READER* reader);
// 0, DISK_ERR_STRUCTURE, DISK_ERR_NO_MEMORY or a read error.
int ExfatOpen(EXFAT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
int ExfatGetUsedSectors(EXFAT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit);
void ExfatReaderDestroy(EXFAT_READER* reader);

#endif
