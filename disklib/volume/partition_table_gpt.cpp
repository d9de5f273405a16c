// The GUID partition table behind a protective MBR.
#include <cstring>

#include "disklib/base/byte_order.h"
#include "disklib/base/arith.h"
#include "disklib/volume/lvm2.h"
#include "disklib/volume/partition_table.h"

// GPT header (sector 1, little-endian):
//    0  u8[8]  signature "EFI PART"
//    8  u32    revision 0x00010000
//   12  u32    header size 92
//   16  u32    header CRC-32 (not checked)
//   24  u64    my LBA, 1
//   32  u64    alternate LBA
//   40  u64    first usable LBA
//   48  u64    last usable LBA
//   56  u8[16] disk GUID
//   72  u64    partition entry LBA
//   80  u32    number of partition entries, at most 1,024
//   84  u32    size of a partition entry, 128
//   88  u32    partition entries CRC-32 (not checked)
struct GPT_HEADER {
    u64 entryLba;
    u32 entryCount;
};

static int GptDecodeHeader(const u8* sector, GPT_HEADER* header)
{
    if (memcmp(sector, "EFI PART", 8) != 0 || LoadLe32(sector + 8) != 0x00010000 ||
        LoadLe32(sector + 12) != 92 || LoadLe64(sector + 24) != 1) {
        return DISK_ERR_FORMAT;
    }
    header->entryLba = LoadLe64(sector + 72);
    header->entryCount = LoadLe32(sector + 80);
    if (header->entryCount > GPT_MAX_ENTRIES || LoadLe32(sector + 84) != GPT_ENTRY_SIZE) {
        return DISK_ERR_FORMAT;
    }
    // Sector positions of this library are 32-bit.
    if (header->entryLba > 0xFFFFFFFFull) {
        return DISK_ERR_FORMAT;
    }
    return DISK_OK;
}

// GPT partition entry (128 bytes):
//    0  u8[16] type GUID (all zero: unused entry)
//   16  u8[16] unique GUID
//   32  u64    first LBA
//   40  u64    last LBA, inclusive
//   48  u64    attributes
//   56  u8[72] name (UTF-16LE)
struct GPT_ENTRY {
    u8 typeGuid[16];
    u64 firstLba;
    u64 lastLba;
};

static void GptDecodeEntry(const u8* bytes, GPT_ENTRY* entry)
{
    memcpy(entry->typeGuid, bytes, 16);
    entry->firstLba = LoadLe64(bytes + 32);
    entry->lastLba = LoadLe64(bytes + 40);
}

// E6D6D379-F507-44C2-A23C-238F2A3DF928 in its on-disk byte order.
static const u8 kLvmTypeGuid[16] = {0x79, 0xD3, 0xD6, 0xE6, 0x07, 0xF5, 0xC2, 0x44,
                                    0xA2, 0x3C, 0x23, 0x8F, 0x2A, 0x3D, 0xF9, 0x28};

// The entry as a sector range; refused when last is below first or either LBA (or the
// count) does not fit 32 bits.
static int GptEntryRange(const GPT_ENTRY* entry, u32* first, u32* count)
{
    if (entry->lastLba < entry->firstLba || entry->lastLba > 0xFFFFFFFFull) {
        return DISK_ERR_FORMAT;
    }
    u64 sectors = entry->lastLba - entry->firstLba + 1;
    if (sectors > 0xFFFFFFFFull) {
        return DISK_ERR_FORMAT;
    }
    *first = static_cast<u32>(entry->firstLba);
    *count = static_cast<u32>(sectors);
    return DISK_OK;
}

static int GptAddEntry(DISK_HANDLE* handle, const GPT_ENTRY* entry, u32 maximum, u32* count,
                       PARTITION_ENTRY* array)
{
    u32 first;
    u32 sectors;
    int result = GptEntryRange(entry, &first, &sectors);
    if (result != DISK_OK) {
        return result;
    }
    if (memcmp(entry->typeGuid, kLvmTypeGuid, 16) == 0) {
        return LvmReadPartitions(handle, first, maximum, count, array);
    }
    PARTITION_ENTRY partition;
    memset(&partition, 0, sizeof(partition));
    partition.firstSector = first;
    partition.sectorCount = sectors;
    PartitionEntryAppend(array, count, &partition);
    return DISK_OK;
}

int GptReadPartitions(DISK_HANDLE* handle, u32 maximum, u32* count, PARTITION_ENTRY* array)
{
    if (maximum == 0 || *count >= maximum) {
        return DISK_OK;
    }
    u8 sector[PARTITION_SECTOR_SIZE];
    int result = ImageRead(handle, PARTITION_SECTOR_SIZE, PARTITION_SECTOR_SIZE, sector);
    if (result != DISK_OK) {
        return result;
    }
    GPT_HEADER header;
    result = GptDecodeHeader(sector, &header);
    if (result != DISK_OK) {
        return result;
    }
    u64 tableOffset = header.entryLba * PARTITION_SECTOR_SIZE;
    for (u32 i = 0; i < header.entryCount; ++i) {
        u8 bytes[GPT_ENTRY_SIZE];
        result = ImageRead(handle, tableOffset + static_cast<u64>(i) * GPT_ENTRY_SIZE,
                           GPT_ENTRY_SIZE, bytes);
        if (result != DISK_OK) {
            return result;
        }
        if (IsAllZero(bytes, 16)) {
            continue;
        }
        GPT_ENTRY entry;
        GptDecodeEntry(bytes, &entry);
        result = GptAddEntry(handle, &entry, maximum, count, array);
        if (result != DISK_OK) {
            return result;
        }
        if (*count >= maximum) {
            return DISK_OK;
        }
    }
    return DISK_OK;
}
