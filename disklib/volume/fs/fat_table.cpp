// The file allocation table: entries of FAT12, FAT16 and FAT32, loaded once.
#include <cstring>

#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fat_reader.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

// Copies are compared in pieces of this size.
const u32 kCompareChunk = 65536;

// Entry n of FAT12: 12 bits at byte 3n/2, the low bits first for even n.
u32 Fat12Entry(const u8* table, u32 n)
{
    u32 at = n + n / 2;
    if (n % 2 == 0)
        return table[at] | ((u32)(table[at + 1] & 0x0F) << 8);
    return (table[at] >> 4) | ((u32)table[at + 1] << 4);
}

u32 Fat16Entry(const u8* table, u32 n)
{
    return LoadLe16(table + 2 * (u64)n);
}

// The upper 4 bits of a FAT32 entry are reserved and say nothing about the cluster.
u32 Fat32Entry(const u8* table, u32 n)
{
    return LoadLe32(table + 4 * (u64)n) & 0x0FFFFFFFu;
}

typedef u32 (*FAT_ENTRY_FUNCTION)(const u8* table, u32 n);
const FAT_ENTRY_FUNCTION g_fatEntry[FAT_TYPE_COUNT] = {Fat12Entry, Fat16Entry, Fat32Entry};

// Bytes that hold the entries of clusters 0 .. entries - 1.
u64 FatEntryBytes(u32 type, u64 entries)
{
    if (type == FAT_TYPE_12)
        return (entries * 3 + 1) / 2;
    return entries * (type == FAT_TYPE_16 ? 2 : 4);
}

// Every copy of the FAT must equal the first: a volume whose copies differ was left
// half-written, and neither copy can be trusted.
int FatCompareCopies(const FAT_BOOT_SECTOR* boot, u64 fatBytes, DISK_HANDLE* handle,
                     u32 firstSector, u32 sectorCount)
{
    u8* first = static_cast<u8*>(MemAlloc(kCompareChunk));
    u8* other = static_cast<u8*>(MemAlloc(kCompareChunk));
    int result = first != NULL && other != NULL ? DISK_OK : DISK_ERR_NO_MEMORY;
    u64 base = (u64)boot->reservedSectors * boot->bytesPerSector;
    for (u32 copy = 1; copy < boot->fatCount && result == DISK_OK; copy++) {
        for (u64 done = 0; done < fatBytes && result == DISK_OK; done += kCompareChunk) {
            u32 length = fatBytes - done < kCompareChunk ? (u32)(fatBytes - done) : kCompareChunk;
            result = FsVolumeRead(handle, firstSector, sectorCount, base + done, length, first);
            if (result == DISK_OK)
                result = FsVolumeRead(handle, firstSector, sectorCount,
                                      base + copy * fatBytes + done, length, other);
            if (result == DISK_OK && memcmp(first, other, length) != 0)
                result = DISK_ERR_STRUCTURE;
        }
    }
    MemFree(first);
    MemFree(other);
    return result;
}

}  // namespace

void FatTableInit(FAT_TABLE* table)
{
    table->table = NULL;
    table->tableBytes = 0;
    table->type = FAT_TYPE_12;
    table->dataStart = 0;
    table->clusterCount = 0;
    table->clusterSize = 0;
}

void FatTableDestroy(FAT_TABLE* table)
{
    MemFree(table->table);
    FatTableInit(table);
}

int FatTableLoad(FAT_TABLE* table, const FAT_BOOT_SECTOR* boot, const FAT_LAYOUT* layout,
                 DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    if (layout->type >= FAT_TYPE_COUNT)
        return DISK_ERR_ARGUMENT;
    u64 fatBytes = (u64)layout->sectorsPerFat * boot->bytesPerSector;
    // Only the entries of existing clusters are kept; a FAT too small to hold them all
    // would leave clusters without an answer.
    u64 needed = FatEntryBytes(layout->type, (u64)layout->clusterCount + 2);
    if (needed > fatBytes || needed > 0xFFFFFFFFu)
        return DISK_ERR_STRUCTURE;
    u64 fatStart = (u64)boot->reservedSectors * boot->bytesPerSector;
    // Checked before allocating: the FATs must lie inside the volume.
    if (fatStart + fatBytes * boot->fatCount > (u64)sectorCount * 512)
        return DISK_ERR_STRUCTURE;
    int result = FatCompareCopies(boot, fatBytes, handle, firstSector, sectorCount);
    if (result != DISK_OK)
        return result;
    u8* bytes = static_cast<u8*>(MemAlloc((u32)needed));
    if (bytes == NULL)
        return DISK_ERR_NO_MEMORY;
    result = FsVolumeRead(handle, firstSector, sectorCount, fatStart, (u32)needed, bytes);
    if (result != DISK_OK) {
        MemFree(bytes);
        return result;
    }
    table->table = bytes;
    table->tableBytes = (u32)needed;
    table->type = layout->type;
    table->clusterCount = layout->clusterCount;
    table->clusterSize = boot->bytesPerSector * boot->sectorsPerCluster;
    table->dataStart = fatStart + fatBytes * boot->fatCount +
                       (u64)layout->rootDirSectors * boot->bytesPerSector;
    return DISK_OK;
}

u32 FatTableEntry(const FAT_TABLE* table, u32 n)
{
    return g_fatEntry[table->type](table->table, n);
}

bool FatTableIsRangeUsed(const FAT_TABLE* table, u64 offset, u32 length)
{
    if (offset < table->dataStart)
        return true;  // boot sector, reserved sectors, FATs, root directory
    u64 clusterEnd = table->dataStart + (u64)table->clusterCount * table->clusterSize;
    if (offset + length > clusterEnd)
        return true;  // after the last cluster: not the file system's to judge
    if (length == 0)
        return false;
    u64 first = (offset - table->dataStart) / table->clusterSize;
    u64 last = (offset + length - 1 - table->dataStart) / table->clusterSize;
    for (u64 k = first; k <= last; k++) {
        if (FatTableEntry(table, (u32)k + 2) != 0)
            return true;  // allocated, end of chain or bad
    }
    return false;
}
