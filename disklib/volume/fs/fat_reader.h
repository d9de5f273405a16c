// FAT12/16/32 allocation map: a sector is in use when it lies outside the cluster area or
// in a cluster whose table entry is not 0.
#ifndef DISKLIB_VOLUME_FS_FAT_READER_H
#define DISKLIB_VOLUME_FS_FAT_READER_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

enum { FAT_TYPE_12 = 0, FAT_TYPE_16 = 1, FAT_TYPE_32 = 2, FAT_TYPE_COUNT = 3 };

// The fields of the BIOS parameter block the map needs (fat_boot_sector.cpp).
struct FAT_BOOT_SECTOR {
    u32 bytesPerSector;
    u32 sectorsPerCluster;
    u32 reservedSectors;
    u32 fatCount;
    u32 rootEntries;
    u32 totalSectors16;
    u32 media;
    u32 sectorsPerFat16;
    u32 totalSectors32;
    u32 sectorsPerFat32;
    u32 fat32State;   // the state byte of a FAT32 boot sector (bit 0: not cleanly unmounted)
    u32 fat16State;   // the same byte of a FAT12/16 boot sector
};

// Values derived from the boot sector, all in the volume's own sectors.
struct FAT_LAYOUT {
    u32 rootDirSectors;
    u32 sectorsPerFat;
    u32 totalSectors;
    u32 dataSectors;
    u32 clusterCount;
    u32 type;  // FAT_TYPE_*
};

struct FAT_TABLE {
    u8* table;         // the entries of clusters 0 .. clusterCount + 1 of the first FAT; owned
    u32 tableBytes;
    u32 type;          // FAT_TYPE_*, how entries are read
    u64 dataStart;     // byte offset of cluster 2 from the volume's start
    u32 clusterCount;
    u32 clusterSize;   // bytes
};

struct FAT_READER {
    u32 type;
    FAT_TABLE table;
};

FAT_READER* FatReaderAlloc();
void FatReaderInit(FAT_READER* reader);
// 0, DISK_ERR_STRUCTURE, DISK_ERR_NO_MEMORY or a read error.
int FatOpen(FAT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
int FatGetUsedSectors(FAT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit);
void FatReaderDestroy(FAT_READER* reader);

// Decodes the first 90 bytes of the volume; false when they are no FAT boot sector.
bool FatBootSectorDecode(const u8* bytes, FAT_BOOT_SECTOR* boot);
// Derives the layout and the FAT type; false when the areas do not fit the volume.
bool FatLayoutDerive(const FAT_BOOT_SECTOR* boot, FAT_LAYOUT* layout);

void FatTableInit(FAT_TABLE* table);
void FatTableDestroy(FAT_TABLE* table);
// Loads the first FAT and checks that every copy equals it.
int FatTableLoad(FAT_TABLE* table, const FAT_BOOT_SECTOR* boot, const FAT_LAYOUT* layout,
                 DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
// Entry of cluster n (n below clusterCount + 2).
u32 FatTableEntry(const FAT_TABLE* table, u32 n);
// True when any byte of [offset, offset + length) of the volume is in use.
bool FatTableIsRangeUsed(const FAT_TABLE* table, u64 offset, u32 length);

#endif
