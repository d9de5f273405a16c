#include "disklib/volume/fs/fat_reader.h"

#include "disklib/base/memory.h"

FAT_READER* FatReaderAlloc()
{
    return static_cast<FAT_READER*>(MemAlloc(sizeof(FAT_READER)));
}

void FatReaderInit(FAT_READER* reader)
{
    (void)reader;
}

int FatOpen(FAT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    (void)reader;
    (void)handle;
    (void)firstSector;
    (void)sectorCount;
    return DISK_ERR_UNSUPPORTED;
}

int FatGetUsedSectors(FAT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    (void)reader;
    (void)first;
    (void)count;
    (void)bitmap;
    (void)firstBit;
    return DISK_ERR_UNSUPPORTED;
}

void FatReaderDestroy(FAT_READER* reader)
{
    (void)reader;
}
