#include "disklib/volume/fs/hfsplus_reader.h"

#include <cstring>

#include "disklib/base/bitmap.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fs_volume_read.h"

HFSPLUS_READER* HfsPlusReaderAlloc()
{
    return static_cast<HFSPLUS_READER*>(MemAlloc(sizeof(HFSPLUS_READER)));
}

void HfsPlusReaderInit(HFSPLUS_READER* reader)
{
    memset(reader, 0, sizeof *reader);
    reader->bitmap = NULL;
}

void HfsPlusReaderDestroy(HFSPLUS_READER* reader)
{
    MemFree(reader->bitmap);
    HfsPlusReaderInit(reader);
}

// Block sizes below 512 would give no whole sector per block; HFS+ sizes are powers of two.
static bool IsValidBlockSize(u32 blockSize)
{
    return blockSize >= 512 && (blockSize & (blockSize - 1)) == 0;
}

// A volume still mounted (or left unmounted uncleanly) may have allocations that only the
// journal or the running system knows; its bitmap cannot be trusted for skipping sectors.
static bool WasCleanlyUnmounted(const HFSPLUS_VOLUME_HEADER* header)
{
    return (header->attributes & HFSPLUS_ATTRIBUTE_UNMOUNTED) != 0 &&
           (header->attributes & HFSPLUS_ATTRIBUTE_INCONSISTENT) == 0;
}

static int ReadVolumeHeader(HFSPLUS_READER* reader, DISK_HANDLE* disk)
{
    u8 bytes[HFSPLUS_HEADER_SIZE];
    int result = FsVolumeRead(disk, reader->firstSector, reader->sectorCount, HFSPLUS_HEADER_OFFSET,
                              sizeof bytes, bytes);
    if (result != DISK_OK)
        return result;
    HFSPLUS_VOLUME_HEADER* header = &reader->header;
    HfsPlusDecodeVolumeHeader(bytes, header);
    if (header->signature == HFSPLUS_SIGNATURE_PLUS)
        reader->variant = 0;
    else if (header->signature == HFSPLUS_SIGNATURE_X)
        reader->variant = 1;
    else
        return DISK_ERR_STRUCTURE;
    if (!IsValidBlockSize(header->blockSize) || !WasCleanlyUnmounted(header))
        return DISK_ERR_STRUCTURE;
    // The volume must fit its partition: every size below is then bounded by the partition.
    if ((u64)header->totalBlocks * header->blockSize > (u64)reader->sectorCount * 512)
        return DISK_ERR_STRUCTURE;
    reader->blockSize = header->blockSize;
    reader->totalBlocks = header->totalBlocks;
    return DISK_OK;
}

static int LoadExtentsFileExtents(HFSPLUS_READER* reader, DISK_HANDLE* disk)
{
    RECORD_ARRAY extents;
    RecordArrayInit(&extents);
    if (!RecordArrayReserve(&extents, sizeof(HFSPLUS_EXTENT), 16))
        return DISK_ERR_NO_MEMORY;
    int result = HfsPlusGetForkExtents(reader, disk, &reader->header.extentsFile,
                                       HFSPLUS_EXTENTS_FILE_ID, true, &extents);
    if (result == DISK_OK) {
        // Fork data holds at most eight extents, so the fixed table always has room.
        memcpy(reader->extentsFileExtents, extents.data, extents.count * sizeof(HFSPLUS_EXTENT));
        reader->extentsFileExtentCount = extents.count;
    }
    RecordArrayDestroy(&extents);
    return result;
}

static u64 ForkBlocks(const RECORD_ARRAY* extents)
{
    if (extents->count == 0)
        return 0;
    const HFSPLUS_EXTENT* last =
        static_cast<const HFSPLUS_EXTENT*>(RecordArrayAt(extents, extents->count - 1));
    return (u64)last->firstFileBlock + last->blockCount;
}

// Reads the allocation file's first bytes: one bit for each of the volume's blocks.
static int LoadAllocationBitmap(HFSPLUS_READER* reader, DISK_HANDLE* disk)
{
    const HFSPLUS_FORK_DATA* fork = &reader->header.allocationFile;
    RECORD_ARRAY extents;
    RecordArrayInit(&extents);
    if (!RecordArrayReserve(&extents, sizeof(HFSPLUS_EXTENT), 16))
        return DISK_ERR_NO_MEMORY;
    int result = HfsPlusGetForkExtents(reader, disk, fork, HFSPLUS_ALLOCATION_FILE_ID, false,
                                       &extents);
    u64 bitmapBytes = ((u64)reader->totalBlocks + 7) / 8;
    if (result == DISK_OK) {
        // A chain that ended before the fork was complete leaves the file unreadable.
        if (ForkBlocks(&extents) != fork->totalBlocks || extents.count == 0)
            result = DISK_ERR_ARGUMENT;
        else if (bitmapBytes > (u64)fork->totalBlocks * reader->blockSize)
            result = DISK_ERR_FORMAT;   // too short to describe every block
    }
    if (result == DISK_OK) {
        reader->bitmap = static_cast<u8*>(MemAlloc((u32)bitmapBytes));
        if (reader->bitmap == NULL)
            result = DISK_ERR_NO_MEMORY;
    }
    if (result == DISK_OK)
        result = HfsPlusReadFork(reader, disk, static_cast<const HFSPLUS_EXTENT*>(extents.data),
                                 extents.count, 0, (u32)bitmapBytes, reader->bitmap);
    RecordArrayDestroy(&extents);
    return result;
}

int HfsPlusOpen(HFSPLUS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount)
{
    reader->firstSector = firstSector;
    reader->sectorCount = sectorCount;
    int result = ReadVolumeHeader(reader, disk);
    if (result == DISK_OK)
        result = LoadExtentsFileExtents(reader, disk);
    if (result == DISK_OK)
        result = LoadAllocationBitmap(reader, disk);
    if (result != DISK_OK) {
        HfsPlusReaderDestroy(reader);
        return result;
    }
    reader->sectorsPerBlock = reader->blockSize >> 9;
    return DISK_OK;
}

int HfsPlusGetUsedSectors(HFSPLUS_READER* reader, u32 firstSector, u32 count, u8* bits,
                          u32 firstBit)
{
    for (u32 k = 0; k < count; k++) {
        if (reader->sectorsPerBlock == 0 || reader->bitmap == NULL) {
            BitSet(firstBit + k, bits, true);   // not loaded: nothing may be skipped
            continue;
        }
        u64 block = ((u64)firstSector + k) / reader->sectorsPerBlock;
        bool used = block >= reader->totalBlocks || BitTestMsb((u32)block, reader->bitmap);
        BitSet(firstBit + k, bits, used);
    }
    return DISK_OK;
}
