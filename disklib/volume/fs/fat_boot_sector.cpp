// The BIOS parameter block of a FAT volume and the layout derived from it.
#include "disklib/base/byte_order.h"
#include "disklib/volume/fs/fat_reader.h"

namespace {

bool IsPowerOfTwoUpTo(u32 value, u32 limit)
{
    return value != 0 && value <= limit && (value & (value - 1)) == 0;
}

}  // namespace

// Boot sector, first 90 bytes of the volume (little-endian):
//   11  2  bytes per sector            512, 1,024, 2,048 or 4,096
//   13  1  sectors per cluster         a power of two up to 128
//   14  2  reserved sectors            not 0
//   16  1  number of FATs              not 0
//   17  2  root directory entries      x 32 a multiple of bytes per sector
//   19  2  total sectors (16-bit)
//   21  1  media descriptor            0xF0 or 0xF8 and above
//   22  2  sectors per FAT (16-bit)    0 on FAT32
//   32  4  total sectors (32-bit)      used when the 16-bit field is 0
//   36  4  sectors per FAT (FAT32)
//   37  1  state (FAT12/16)            bit 0: mounted, not cleanly unmounted
//   65  1  state (FAT32)               the same
bool FatBootSectorDecode(const u8* bytes, FAT_BOOT_SECTOR* boot)
{
    boot->bytesPerSector = LoadLe16(bytes + 11);
    boot->sectorsPerCluster = bytes[13];
    boot->reservedSectors = LoadLe16(bytes + 14);
    boot->fatCount = bytes[16];
    boot->rootEntries = LoadLe16(bytes + 17);
    boot->totalSectors16 = LoadLe16(bytes + 19);
    boot->media = bytes[21];
    boot->sectorsPerFat16 = LoadLe16(bytes + 22);
    boot->totalSectors32 = LoadLe32(bytes + 32);
    boot->sectorsPerFat32 = LoadLe32(bytes + 36);
    boot->fat16State = bytes[37];
    boot->fat32State = bytes[65];

    u32 bps = boot->bytesPerSector;
    if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096)
        return false;
    if (!IsPowerOfTwoUpTo(boot->sectorsPerCluster, 128) ||
        boot->sectorsPerCluster * bps > 32768)
        return false;
    if (boot->reservedSectors == 0 || boot->fatCount == 0)
        return false;
    if ((boot->rootEntries * 32) % bps != 0)
        return false;
    return boot->media == 0xF0 || boot->media >= 0xF8;
}

bool FatLayoutDerive(const FAT_BOOT_SECTOR* boot, FAT_LAYOUT* layout)
{
    u32 bps = boot->bytesPerSector;
    layout->rootDirSectors = (boot->rootEntries * 32 + bps - 1) / bps;
    layout->sectorsPerFat =
        boot->sectorsPerFat16 != 0 ? boot->sectorsPerFat16 : boot->sectorsPerFat32;
    layout->totalSectors =
        boot->totalSectors16 != 0 ? boot->totalSectors16 : boot->totalSectors32;
    // The areas before the clusters must fit the volume, or the data sector count wraps.
    u64 metadata = (u64)layout->sectorsPerFat * boot->fatCount + boot->reservedSectors +
                   layout->rootDirSectors;
    if (layout->sectorsPerFat == 0 || metadata >= layout->totalSectors)
        return false;
    layout->dataSectors = layout->totalSectors - (u32)metadata;
    layout->clusterCount = layout->dataSectors / boot->sectorsPerCluster;
    if (layout->clusterCount == 0)
        return false;
    // mkfs.fat lays small volumes out as FAT32 (16-bit FAT size 0); their entries are
    // 32 bits whatever the cluster count says.
    if (boot->sectorsPerFat16 == 0 || layout->clusterCount >= 65525)
        layout->type = FAT_TYPE_32;
    else if (layout->clusterCount >= 4085)
        layout->type = FAT_TYPE_16;
    else
        layout->type = FAT_TYPE_12;
    // FAT32 entries hold 28 bits, and values from 0x0FFFFFF7 on are no cluster numbers.
    return layout->type != FAT_TYPE_32 || layout->clusterCount <= 0x0FFFFFF5u;
}
