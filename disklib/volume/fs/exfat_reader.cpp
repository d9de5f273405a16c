#include "disklib/volume/fs/exfat_reader.h"

#include "disklib/base/memory.h"

EXFAT_READER* ExfatReaderAlloc()
{
    return static_cast<EXFAT_READER*>(MemAlloc(sizeof(EXFAT_READER)));
}

void ExfatReaderInit(EXFAT_READER* reader)
{
    (void)reader;
}

int ExfatOpen(EXFAT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    (void)reader;
    (void)handle;
    (void)firstSector;
    (void)sectorCount;
    return DISK_ERR_UNSUPPORTED;
}

int ExfatGetUsedSectors(EXFAT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    (void)reader;
    (void)first;
    (void)count;
    (void)bitmap;
    (void)firstBit;
    return DISK_ERR_UNSUPPORTED;
}

void ExfatReaderDestroy(EXFAT_READER* reader)
{
    (void)reader;
}
