// The master boot record and the chain of extended boot records behind it.
#include <cstring>

#include "disklib/volume/lvm2.h"
#include "disklib/volume/partition_table.h"

// MBR and EBR sector (512 bytes):
//   446  4 x 16-byte partition entries (PartitionEntryDecode)
//   510  0x55, 511  0xAA
static const u32 kSignatureOffset = 510;

static bool IsExtendedType(u8 type)
{
    return type == 0x05 || type == 0x0F || type == 0x85;
}

static bool HasBootSignature(const u8* sector)
{
    return sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA;
}

static int ReadTableSector(DISK_HANDLE* handle, u32 sector, u8* buffer)
{
    return ImageRead(handle, static_cast<u64>(sector) * PARTITION_SECTOR_SIZE,
                     PARTITION_SECTOR_SIZE, buffer);
}

static void DecodeTableEntries(const u8* sector, PARTITION_ENTRY* entries)
{
    for (u32 i = 0; i < MBR_ENTRY_COUNT; ++i) {
        PartitionEntryDecode(sector + MBR_ENTRIES_OFFSET + i * PARTITION_ENTRY_SIZE,
                             &entries[i]);
    }
}

// base + relative as an absolute sector; false when it does not fit 32 bits.
static bool AddSectors(u32 base, u32 relative, u32* sum)
{
    u64 total = static_cast<u64>(base) + relative;
    if (total > 0xFFFFFFFFull) {
        return false;
    }
    *sum = static_cast<u32>(total);
    return true;
}

// A boot sector of a file system written straight onto the disk carries the signature
// too, with code where the entries would be; a real entry's status is 0x00 or 0x80.
static bool EntriesLookValid(const PARTITION_ENTRY* entries)
{
    for (u32 i = 0; i < MBR_ENTRY_COUNT; ++i) {
        if (entries[i].status != 0x00 && entries[i].status != 0x80) {
            return false;
        }
    }
    return true;
}

static int AppendWholeDisk(DISK_HANDLE* handle, u32 sector, u32* count,
                           PARTITION_ENTRY* array)
{
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(handle, &geometry);
    if (sector >= geometry.totalSectors) {
        return DISK_ERR_ARGUMENT;
    }
    PARTITION_ENTRY whole;
    memset(&whole, 0, sizeof(whole));
    whole.firstSector = sector;
    whole.sectorCount = geometry.totalSectors - sector;
    PartitionEntryAppend(array, count, &whole);
    return DISK_OK;
}

// Stores entry with its first sector made absolute from base.
static int AppendRelative(const PARTITION_ENTRY* entry, u32 base, u32* count,
                          PARTITION_ENTRY* array)
{
    PARTITION_ENTRY absolute = *entry;
    if (!AddSectors(base, entry->firstSector, &absolute.firstSector)) {
        return DISK_ERR_FORMAT;
    }
    PartitionEntryAppend(array, count, &absolute);
    return DISK_OK;
}

// A partition entry that is neither unused nor extended, first sector relative to base:
// an LVM2 volume is expanded into its logical volumes, anything else stored.
static int AddTableEntry(DISK_HANDLE* handle, const PARTITION_ENTRY* entry, u32 base,
                         u32 maximum, u32* count, PARTITION_ENTRY* array)
{
    if (entry->type != MBR_TYPE_LVM) {
        return AppendRelative(entry, base, count, array);
    }
    u32 first;
    if (!AddSectors(base, entry->firstSector, &first)) {
        return DISK_ERR_FORMAT;
    }
    return LvmReadPartitions(handle, first, maximum, count, array);
}

static bool RecordVisited(const u32* visited, u32 visitedCount, u32 record)
{
    for (u32 i = 0; i < visitedCount; ++i) {
        if (visited[i] == record) {
            return true;
        }
    }
    return false;
}

int MbrReadExtended(DISK_HANDLE* handle, u32 recordSector, u32 extendedSector, u32 maximum,
                    u32* count, PARTITION_ENTRY* array)
{
    // Walked one record at a time, following one link per record; a chain that comes
    // back to a record or grows beyond the cap is a damaged table, not an endless walk.
    u32 visited[MBR_MAX_EXTENDED_RECORDS];
    u32 visitedCount = 0;
    u8 sector[PARTITION_SECTOR_SIZE];
    u32 record = recordSector;
    for (;;) {
        if (*count >= maximum) {
            return DISK_OK;
        }
        if (visitedCount == MBR_MAX_EXTENDED_RECORDS ||
            RecordVisited(visited, visitedCount, record)) {
            return DISK_ERR_FORMAT;
        }
        visited[visitedCount++] = record;
        int result = ReadTableSector(handle, record, sector);
        if (result != DISK_OK) {
            return result;
        }
        if (!HasBootSignature(sector)) {
            return DISK_ERR_FORMAT;
        }
        PARTITION_ENTRY entries[MBR_ENTRY_COUNT];
        DecodeTableEntries(sector, entries);
        bool hasNext = false;
        u32 next = 0;
        for (u32 i = 0; i < MBR_ENTRY_COUNT; ++i) {
            const PARTITION_ENTRY* entry = &entries[i];
            if (entry->type == 0) {
                continue;
            }
            if (IsExtendedType(entry->type)) {
                // The next record is placed relative to the extended partition.
                if (!hasNext) {
                    if (!AddSectors(extendedSector, entry->firstSector, &next)) {
                        return DISK_ERR_FORMAT;
                    }
                    hasNext = true;
                }
                continue;
            }
            result = AddTableEntry(handle, entry, record, maximum, count, array);
            if (result != DISK_OK) {
                return result;
            }
            if (*count >= maximum) {
                return DISK_OK;
            }
        }
        if (!hasNext) {
            return DISK_OK;
        }
        record = next;
    }
}

int MbrReadPartitions(DISK_HANDLE* handle, u32 sector, u32 maximum, u32* count,
                      PARTITION_ENTRY* array)
{
    *count = 0;
    if (maximum == 0) {
        return DISK_OK;
    }
    u8 buffer[PARTITION_SECTOR_SIZE];
    int result = ReadTableSector(handle, sector, buffer);
    if (result != DISK_OK) {
        return result;
    }
    PARTITION_ENTRY entries[MBR_ENTRY_COUNT];
    DecodeTableEntries(buffer, entries);
    if (!HasBootSignature(buffer) || !EntriesLookValid(entries)) {
        return AppendWholeDisk(handle, sector, count, array);
    }
    if (entries[0].type == MBR_TYPE_GPT_PROTECTIVE && entries[0].firstSector == 1) {
        return GptReadPartitions(handle, maximum, count, array);
    }
    for (u32 i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const PARTITION_ENTRY* entry = &entries[i];
        if (entry->type == 0) {
            continue;
        }
        if (IsExtendedType(entry->type)) {
            u32 extended;
            if (!AddSectors(sector, entry->firstSector, &extended)) {
                return DISK_ERR_FORMAT;
            }
            result = MbrReadExtended(handle, extended, extended, maximum, count, array);
        } else {
            result = AddTableEntry(handle, entry, sector, maximum, count, array);
        }
        if (result != DISK_OK) {
            return result;
        }
        if (*count >= maximum) {
            return DISK_OK;
        }
    }
    return DISK_OK;
}
