/*
 * Maps byte positions in a sparse extent to grains, looks each grain up through the directory and
 * the grain table into hole, zeroed, plain or compressed, and merges following grains into runs.
 * VmdkSparseLocateGrain loads tables into the extent's shared table buffer, and
 * VmdkSparseExtendRun calls it grain by grain.
 */
#include "disklib/vmdk/grain_location.h"

#include "disklib/vmdk/grain_table.h"

// With grainBytes 65536, position 70000 and 100000 bytes remaining, this gives grain 1, offset
// 4464 and length 61072; with only 1000 bytes remaining, the length is 1000.
void VmdkSparseGrainPiece(const VMDK_SPARSE_EXTENT* extent, u64 position, u32 remaining,
                          VMDK_GRAIN_PIECE* out)
{
    out->grain = (u32)(position / extent->grainBytes);
    out->offset = (u32)(position % extent->grainBytes);
    out->length = extent->grainBytes - out->offset;
    if (out->length > remaining)
        out->length = remaining;
}

// Only the last grain can come out short. With 100 sectors and a grainSize of 128, grain 0 holds
// 51200 bytes. The grain must start inside the extent.
u32 VmdkSparseGrainBytesInExtent(const VMDK_SPARSE_EXTENT* extent, u32 grain)
{
    u64 start = (u64)grain * extent->grainSize;
    u64 left = ((u64)extent->sectors - start) * VMDK_SECTOR_SIZE;
    return left < extent->grainBytes ? (u32)left : extent->grainBytes;
}

int VmdkSparseLocateGrain(VMDK_SPARSE_EXTENT* extent, u32 grain, VMDK_GRAIN_LOCATION* out)
{
    u32 tableIndex = grain / VMDK_GTES_PER_GT;
    // The output is set to a hole before any return, so every path, the error included, leaves it
    // defined.
    out->kind = VMDK_GRAIN_HOLE;
    out->sector = 0;
    out->hasTable = 0;
    if (tableIndex >= extent->tableCount)
        return DISK_ERR_ARGUMENT;
    // A zero directory entry is a hole without loading a table, and hasTable stays 0.
    if (extent->directory[tableIndex] == 0)
        return DISK_OK;
    int result = VmdkSparseLoadGrainTable(extent, tableIndex);
    if (result != DISK_OK)
        return result;
    out->hasTable = 1;
    // extent->table holds the table VmdkSparseLoadGrainTable has just loaded for tableIndex.
    u32 entry = extent->table[grain % VMDK_GTES_PER_GT];
    if (entry == 0)
        return DISK_OK;
    if (!VmdkGrainEntryHasSector(entry)) {
        out->kind = VMDK_GRAIN_ZEROED;
        return DISK_OK;
    }
    out->kind = extent->compressed ? VMDK_GRAIN_COMPRESSED : VMDK_GRAIN_PLAIN;
    out->sector = entry;
    return DISK_OK;
}

// *length holds the bytes already in the run and grows by up to grainBytes per following grain
// until limit. Compressed grains never join a run. Holes and zeroed grains join neighbours of the
// same kind, and plain grains join only when their sectors follow on: from sector 1000 with
// grainSize 128, the next must be at 1128, then 1256.
int VmdkSparseExtendRun(VMDK_SPARSE_EXTENT* extent, u32 grain,
                        const VMDK_GRAIN_LOCATION* first, u32 limit, u32* length)
{
    if (first->kind == VMDK_GRAIN_COMPRESSED)
        return DISK_OK;
    u64 expected = (u64)first->sector + extent->grainSize;
    while (*length < limit) {
        grain += 1;
        VMDK_GRAIN_LOCATION next;
        int result = VmdkSparseLocateGrain(extent, grain, &next);
        if (result != DISK_OK)
            return result;
        if (next.kind != first->kind)
            return DISK_OK;
        if (next.kind == VMDK_GRAIN_PLAIN && next.sector != expected)
            return DISK_OK;
        u32 step = limit - *length;
        if (step > extent->grainBytes)
            step = extent->grainBytes;
        *length += step;
        expected += extent->grainSize;
    }
    return DISK_OK;
}
