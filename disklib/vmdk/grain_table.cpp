#include "disklib/vmdk/grain_table.h"

#include "disklib/base/byte_order.h"
#include "disklib/base/file.h"

// A grain table: 512 little-endian u32 entries (2,048 bytes, 4 sectors), each the sector of
// a grain, 0 for a grain never written. 1 marks a grain of zeros in extents whose header has
// the zeroed-grain flag; without the flag it is read as 0.
namespace {

const u32 TABLE_BYTES = VMDK_GTES_PER_GT * 4;

void DecodeTable(const u8* bytes, u32* table)
{
    for (u32 i = 0; i < VMDK_GTES_PER_GT; i++)
        table[i] = LoadLe32(bytes + 4 * i);
}

bool ReadTable(FILE* file, u32 sector, u32* table)
{
    u8 bytes[TABLE_BYTES];
    if (!FileReadAt(file, (u64)sector * VMDK_SECTOR_SIZE, TABLE_BYTES, bytes))
        return false;
    DecodeTable(bytes, table);
    return true;
}

bool WriteTable(FILE* file, u32 sector, const u32* table)
{
    u8 bytes[TABLE_BYTES];
    for (u32 i = 0; i < VMDK_GTES_PER_GT; i++)
        StoreLe32(bytes + 4 * i, table[i]);
    return FileWriteAt(file, (u64)sector * VMDK_SECTOR_SIZE, TABLE_BYTES, bytes);
}

// Whether the entry may be trusted: it names a grain after the metadata whose data lies
// wholly inside the file (for compressed grains: whose marker does). Plain grains of the
// normal layout sit on grain boundaries.
bool EntryIsValid(const VMDK_SPARSE_EXTENT* extent, u32* entry)
{
    if (*entry == VMDK_GRAIN_ENTRY_ZEROED && !extent->zeroedGrains)
        *entry = 0;
    if (!VmdkGrainEntryHasSector(*entry))
        return true;
    bool plain = !extent->compressed;
    if (plain && !extent->streamLayout && (*entry & (extent->grainSize - 1)) != 0)
        return false;
    u64 span = plain ? extent->grainSize : 1;
    return VmdkSectorsWithin(*entry, span, extent->header.overHead, extent->entryLimit);
}

// Two valid copies that differ. A hole against zeros or a grain: the other one wins, as no
// writer turns an entry back into a hole. Two different grains cannot be told apart and
// fail. Zeros against a grain: a grain may be written over with zeros and zeros by a grain;
// this library and other writers store the primary entry first, so a write cut short
// between the two leaves the newer value in the primary table.
int ReconcileEntries(u32* primary, u32* redundant)
{
    if (*primary == *redundant)
        return DISK_OK;
    if (*primary != 0 && *redundant != 0) {
        bool oneIsZeroed = *primary == VMDK_GRAIN_ENTRY_ZEROED ||
                           *redundant == VMDK_GRAIN_ENTRY_ZEROED;
        if (!oneIsZeroed)
            return DISK_ERR_FORMAT;
        *redundant = *primary;
        return DISK_OK;
    }
    u32 allocated = *primary != 0 ? *primary : *redundant;
    *primary = allocated;
    *redundant = allocated;
    return DISK_OK;
}

// A grain past the end of the file cannot be read. An extent that takes new grains refuses
// it rather than taking the other copy's value: new grains grow the file on grain boundaries,
// and the entry would come to name one of them, so that a write would make the file open
// wrong or not at all.
bool PastEndOfGrowingFile(const VMDK_SPARSE_EXTENT* extent, u32 entry)
{
    if (extent->readOnly || extent->compressed || extent->streamLayout ||
        !VmdkGrainEntryHasSector(entry) || (entry & (extent->grainSize - 1)) != 0)
        return false;
    return (u64)entry + extent->grainSize > extent->entryLimit;
}

// Both copies checked; one bad copy takes the other's value.
int Reconcile(VMDK_SPARSE_EXTENT* extent)
{
    for (u32 i = 0; i < VMDK_GTES_PER_GT; i++) {
        if (PastEndOfGrowingFile(extent, extent->table[i]) ||
            (extent->redundantTable != NULL &&
             PastEndOfGrowingFile(extent, extent->redundantTable[i])))
            return DISK_ERR_FORMAT;
        bool primaryValid = EntryIsValid(extent, &extent->table[i]);
        if (extent->redundantTable == NULL) {
            if (!primaryValid)
                return DISK_ERR_FORMAT;
            continue;
        }
        bool redundantValid = EntryIsValid(extent, &extent->redundantTable[i]);
        if (!primaryValid && !redundantValid)
            return DISK_ERR_FORMAT;
        if (!primaryValid) {
            extent->table[i] = extent->redundantTable[i];
        } else if (!redundantValid) {
            extent->redundantTable[i] = extent->table[i];
        } else {
            int result = ReconcileEntries(&extent->table[i], &extent->redundantTable[i]);
            if (result != DISK_OK)
                return result;
        }
    }
    return DISK_OK;
}

} // namespace

namespace {

// Whether index may become the current table: in range and named by each directory.
int CheckTableIndex(const VMDK_SPARSE_EXTENT* extent, u32 index)
{
    if (index >= extent->tableCount)
        return DISK_ERR_ARGUMENT;
    if (extent->directory[index] == 0)
        return DISK_ERR_FORMAT;
    if (extent->redundantDirectory != NULL && extent->redundantDirectory[index] == 0)
        return DISK_ERR_FORMAT;
    return DISK_OK;
}

}  // namespace

int VmdkSparseLoadGrainTable(VMDK_SPARSE_EXTENT* extent, u32 index)
{
    if (index == extent->currentTable && index < extent->tableCount)
        return DISK_OK;
    int result = CheckTableIndex(extent, index);
    if (result != DISK_OK)
        return result;
    extent->currentTable = VMDK_NO_TABLE;
    extent->cachedGrain = -1;
    if (!ReadTable(extent->file, extent->directory[index], extent->table))
        return DISK_ERR_READ;
    if (extent->redundantDirectory != NULL &&
        !ReadTable(extent->file, extent->redundantDirectory[index], extent->redundantTable))
        return DISK_ERR_READ;
    result = Reconcile(extent);
    if (result != DISK_OK)
        return result;
    extent->currentTable = index;
    return DISK_OK;
}

int VmdkSparseLoadGrainTableFrom(VMDK_SPARSE_EXTENT* extent, u32 index, const u8* primary,
                                 const u8* redundant)
{
    int result = CheckTableIndex(extent, index);
    if (result != DISK_OK)
        return result;
    extent->currentTable = VMDK_NO_TABLE;
    extent->cachedGrain = -1;
    DecodeTable(primary, extent->table);
    if (extent->redundantDirectory != NULL)
        DecodeTable(redundant, extent->redundantTable);
    result = Reconcile(extent);
    if (result != DISK_OK)
        return result;
    extent->currentTable = index;
    return DISK_OK;
}

int VmdkSparseCheckDirectory(const VMDK_SPARSE_EXTENT* extent, const u32* directory,
                             u64 fileSectors)
{
    // Tables of the normal layout lie in the metadata before the first grain; the stream
    // layout writes each table after the grains it describes.
    u64 low = VmdkSparseHeaderMetadataStart(&extent->header);
    u64 high = extent->header.overHead;
    if (extent->streamLayout) {
        low = extent->header.overHead;
        high = fileSectors;
    }
    u64 tables = 0;
    for (u32 i = 0; i < extent->tableCount; i++) {
        if (directory[i] == 0)
            continue;
        if (!VmdkSectorsWithin(directory[i], VMDK_GT_SECTORS, low, high))
            return DISK_ERR_FORMAT;
        tables += 1;
    }
    // Tables do not share sectors: more of them than the region holds means entries point at
    // the same place, and loading them all would read the file many times over.
    if (tables * VMDK_GT_SECTORS > high - low)
        return DISK_ERR_FORMAT;
    return DISK_OK;
}

int VmdkSparseStoreTableEntry(VMDK_SPARSE_EXTENT* extent, u32 entryIndex, u32 value)
{
    u32 index = extent->currentTable;
    u8 bytes[4];
    StoreLe32(bytes, value);
    u64 offset = (u64)extent->directory[index] * VMDK_SECTOR_SIZE + 4 * entryIndex;
    // The table in memory keeps telling what the file holds: a failed primary entry leaves
    // it as it was. Once the primary entry is written the redundant one may lag behind;
    // opening takes the allocated one of the two.
    if (!FileWriteAt(extent->file, offset, 4, bytes))
        return DISK_ERR_SPARSE_WRITE;
    extent->table[entryIndex] = value;
    if (extent->redundantDirectory != NULL) {
        extent->redundantTable[entryIndex] = value;
        offset = (u64)extent->redundantDirectory[index] * VMDK_SECTOR_SIZE + 4 * entryIndex;
        if (!FileWriteAt(extent->file, offset, 4, bytes))
            return DISK_ERR_SPARSE_WRITE;
    }
    return DISK_OK;
}

int VmdkSparseStoreTable(VMDK_SPARSE_EXTENT* extent)
{
    u32 index = extent->currentTable;
    if (!WriteTable(extent->file, extent->directory[index], extent->table))
        return DISK_ERR_WRITE;
    if (extent->redundantDirectory != NULL) {
        for (u32 i = 0; i < VMDK_GTES_PER_GT; i++)
            extent->redundantTable[i] = extent->table[i];
        if (!WriteTable(extent->file, extent->redundantDirectory[index], extent->table))
            return DISK_ERR_WRITE;
    }
    return DISK_OK;
}
