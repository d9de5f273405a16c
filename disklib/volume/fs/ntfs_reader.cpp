#include "disklib/volume/fs/ntfs_reader.h"

#include "disklib/base/memory.h"

NTFS_READER* NtfsReaderAlloc()
{
    return static_cast<NTFS_READER*>(MemAlloc(sizeof(NTFS_READER)));
}

void NtfsReaderInit(NTFS_READER* reader)
{
    (void)reader;
}

int NtfsOpen(NTFS_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    (void)reader;
    (void)handle;
    (void)firstSector;
    (void)sectorCount;
    return DISK_ERR_UNSUPPORTED;
}

int NtfsGetUsedSectors(NTFS_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    (void)reader;
    (void)first;
    (void)count;
    (void)bitmap;
    (void)firstBit;
    return DISK_ERR_UNSUPPORTED;
}

void NtfsReaderDestroy(NTFS_READER* reader)
{
    (void)reader;
}
