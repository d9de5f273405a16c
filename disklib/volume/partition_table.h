// Partition tables of a disk: the master boot record, chains of extended boot records
// and the GUID partition table behind a protective MBR. LVM2 physical volumes found on
// the way are expanded into their logical volumes (lvm2.h).
#ifndef DISKLIB_VOLUME_PARTITION_TABLE_H
#define DISKLIB_VOLUME_PARTITION_TABLE_H

#include "disklib/base/types.h"
#include "disklib/image/disk_handle.h"

// A partition in the 16-byte MBR entry layout, with firstSector counted from sector 0 of
// the disk. Entries from the GPT, from LVM2 and for a whole disk have type 0 and only
// type, firstSector and sectorCount set (the rest is zero).
struct PARTITION_ENTRY {
    u8 status;        // boot indicator
    u8 chsFirst[3];
    u8 type;
    u8 chsLast[3];
    u32 firstSector;
    u32 sectorCount;
};

enum {
    PARTITION_SECTOR_SIZE = 512,
    PARTITION_ENTRY_SIZE = 16,
    MBR_ENTRY_COUNT = 4,
    MBR_ENTRIES_OFFSET = 446,
    MBR_TYPE_GPT_PROTECTIVE = 0xEE,
    MBR_TYPE_LVM = 0x8E,
    // Extended boot records visited per chain at most; a longer chain is taken for a loop.
    MBR_MAX_EXTENDED_RECORDS = 1024,
    GPT_MAX_ENTRIES = 1024,
    GPT_ENTRY_SIZE = 128
};

// Reads the table at sector (0 for a disk) into array (NULL: count only), at most
// maximum entries, in the order found. A sector without the 0x55 0xAA signature (or
// whose entries are not a partition table) is one type-0 entry over the rest of the disk.
int MbrReadPartitions(DISK_HANDLE* handle, u32 sector, u32 maximum, u32* count,
                      PARTITION_ENTRY* array);
// Walks the chain of extended boot records that starts at recordSector inside the
// extended partition at extendedSector, appending at array[*count].
int MbrReadExtended(DISK_HANDLE* handle, u32 recordSector, u32 extendedSector, u32 maximum,
                    u32* count, PARTITION_ENTRY* array);
// Reads the GUID partition table (header at sector 1), appending at array[*count].
int GptReadPartitions(DISK_HANDLE* handle, u32 maximum, u32* count, PARTITION_ENTRY* array);

// Decodes / encodes one 16-byte on-disk entry (firstSector as stored, not made absolute).
void PartitionEntryDecode(const u8* bytes, PARTITION_ENTRY* entry);
// Stores an entry at array[*count] (when array is given) and advances count.
void PartitionEntryAppend(PARTITION_ENTRY* array, u32* count, const PARTITION_ENTRY* entry);
// Sorts entries by first sector, ascending.
void PartitionEntriesSort(PARTITION_ENTRY* entries, u32 count);

#endif
