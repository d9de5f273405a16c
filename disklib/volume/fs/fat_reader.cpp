// FAT reader of the volume list: boot sector check, then the table decides.
#include "disklib/volume/fs/fat_reader.h"

#include "disklib/base/bitmap.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

const u32 kBootBytes = 90;

// A volume that is still mounted, or was not cleanly unmounted, may hold clusters in use
// that its FAT does not show yet.
bool FatIsDirty(const FAT_BOOT_SECTOR* boot, const FAT_TABLE* table)
{
    u32 state = table->type == FAT_TYPE_32 ? boot->fat32State : boot->fat16State;
    if ((state & 0x01) != 0)
        return true;
    // Entry 1 carries a clean-shutdown bit on FAT16 (bit 15) and FAT32 (bit 27).
    if (table->type == FAT_TYPE_16)
        return (FatTableEntry(table, 1) & 0x8000u) == 0;
    if (table->type == FAT_TYPE_32)
        return (FatTableEntry(table, 1) & 0x08000000u) == 0;
    return false;
}

}  // namespace

FAT_READER* FatReaderAlloc()
{
    return static_cast<FAT_READER*>(MemAlloc(sizeof(FAT_READER)));
}

void FatReaderInit(FAT_READER* reader)
{
    reader->type = FAT_TYPE_12;
    FatTableInit(&reader->table);
}

int FatOpen(FAT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    u8 bytes[kBootBytes];
    int result = FsVolumeRead(handle, firstSector, sectorCount, 0, kBootBytes, bytes);
    if (result != DISK_OK)
        return result;
    FAT_BOOT_SECTOR boot;
    FAT_LAYOUT layout;
    if (!FatBootSectorDecode(bytes, &boot) || !FatLayoutDerive(&boot, &layout))
        return DISK_ERR_STRUCTURE;
    // The file system may be smaller than its partition, never larger.
    if ((u64)layout.totalSectors * boot.bytesPerSector > (u64)sectorCount * 512)
        return DISK_ERR_STRUCTURE;
    result = FatTableLoad(&reader->table, &boot, &layout, handle, firstSector, sectorCount);
    if (result == DISK_OK && FatIsDirty(&boot, &reader->table))
        result = DISK_ERR_STRUCTURE;
    if (result != DISK_OK) {
        FatReaderDestroy(reader);
        return result;
    }
    reader->type = layout.type;
    return DISK_OK;
}

int FatGetUsedSectors(FAT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    for (u32 i = 0; i < count; i++) {
        u64 offset = ((u64)first + i) * 512;
        BitSet(firstBit + i, bitmap, FatTableIsRangeUsed(&reader->table, offset, 512));
    }
    return DISK_OK;
}

void FatReaderDestroy(FAT_READER* reader)
{
    FatTableDestroy(&reader->table);
    reader->type = FAT_TYPE_12;
}
