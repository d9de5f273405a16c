#include "disklib/volume/fs/ext_reader.h"

#include "disklib/base/memory.h"

EXT_READER* ExtReaderAlloc()
{
    return static_cast<EXT_READER*>(MemAlloc(sizeof(EXT_READER)));
}

void ExtReaderInit(EXT_READER* reader)
{
    (void)reader;
}

int ExtOpen(EXT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    (void)reader;
    (void)handle;
    (void)firstSector;
    (void)sectorCount;
    return DISK_ERR_UNSUPPORTED;
}

int ExtGetUsedSectors(EXT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    (void)reader;
    (void)first;
    (void)count;
    (void)bitmap;
    (void)firstBit;
    return DISK_ERR_UNSUPPORTED;
}

void ExtReaderDestroy(EXT_READER* reader)
{
    (void)reader;
}
