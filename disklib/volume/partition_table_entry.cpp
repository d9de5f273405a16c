// The 16-byte partition entry of MBR and EBR sectors, and ordering of entries.
#include <cstring>

#include "disklib/base/byte_order.h"
#include "disklib/base/sort.h"
#include "disklib/volume/partition_table.h"

// Entry layout (16 bytes, little-endian):
//   0  u8     status (boot indicator)
//   1  u8[3]  CHS address of the first sector
//   4  u8     partition type
//   5  u8[3]  CHS address of the last sector
//   8  u32    first sector, relative as the table defines it
//  12  u32    number of sectors
void PartitionEntryDecode(const u8* bytes, PARTITION_ENTRY* entry)
{
    entry->status = bytes[0];
    memcpy(entry->chsFirst, bytes + 1, 3);
    entry->type = bytes[4];
    memcpy(entry->chsLast, bytes + 5, 3);
    entry->firstSector = LoadLe32(bytes + 8);
    entry->sectorCount = LoadLe32(bytes + 12);
}

void PartitionEntryAppend(PARTITION_ENTRY* array, u32* count, const PARTITION_ENTRY* entry)
{
    if (array != NULL) {
        array[*count] = *entry;
    }
    ++*count;
}

static int CompareFirstSector(void* context, i32 a, i32 b, void*)
{
    const PARTITION_ENTRY* entries = static_cast<const PARTITION_ENTRY*>(context);
    u32 first = entries[a].firstSector;
    u32 second = entries[b].firstSector;
    return first < second ? -1 : (first > second ? 1 : 0);
}

static void SwapEntries(void* context, i32 a, i32 b)
{
    PARTITION_ENTRY* entries = static_cast<PARTITION_ENTRY*>(context);
    PARTITION_ENTRY held = entries[a];
    entries[a] = entries[b];
    entries[b] = held;
}

void PartitionEntriesSort(PARTITION_ENTRY* entries, u32 count)
{
    if (count < 2) {
        return;
    }
    QuickSort(entries, 0, static_cast<i32>(count - 1), CompareFirstSector, NULL, SwapEntries);
}
