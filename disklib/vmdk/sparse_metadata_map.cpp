#include "disklib/vmdk/sparse_metadata_map.h"

#include <algorithm>

#include "disklib/base/memory.h"

void VmdkMetadataMapInit(VMDK_METADATA_MAP* map)
{
    map->fixedCount = 0;
    map->tables = NULL;
    map->tableCount = 0;
}

void VmdkMetadataMapFree(VMDK_METADATA_MAP* map)
{
    MemFree(map->tables);
    VmdkMetadataMapInit(map);
}

namespace {

bool RangesOverlap(u64 start, u64 end, u64 otherStart, u64 otherEnd)
{
    return start < otherEnd && otherStart < end;
}

void AddFixed(VMDK_METADATA_MAP* map, u64 start, u64 count)
{
    map->fixedStart[map->fixedCount] = start;
    map->fixedEnd[map->fixedCount] = start + count;
    map->fixedCount += 1;
}

u32 CountTables(const u32* directory, u32 entries)
{
    u32 count = 0;
    for (u32 i = 0; directory != NULL && i < entries; i++)
        count += directory[i] != 0 ? 1 : 0;
    return count;
}

void CollectTables(const u32* directory, u32 entries, VMDK_METADATA_MAP* map)
{
    for (u32 i = 0; directory != NULL && i < entries; i++) {
        if (directory[i] != 0)
            map->tables[map->tableCount++] = directory[i];
    }
}

// Sorted table starts overlap when two of them are closer than a table's length (equal
// starts included: a table named twice, or a redundant table that is its primary).
bool TablesOverlapEachOther(const VMDK_METADATA_MAP* map)
{
    for (u32 i = 1; i < map->tableCount; i++) {
        if (map->tables[i] - map->tables[i - 1] < VMDK_GT_SECTORS)
            return true;
    }
    return false;
}

// Tables do not overlap each other, so only the last one starting before the range's end
// can reach into it.
bool RangeTouchesTable(const VMDK_METADATA_MAP* map, u64 start, u64 end)
{
    const u32* first = map->tables;
    const u32* last = map->tables + map->tableCount;
    const u32* after = end > 0xFFFFFFFFull ? last : std::lower_bound(first, last, (u32)end);
    if (after == first)
        return false;
    u64 tableStart = after[-1];
    return RangesOverlap(start, end, tableStart, tableStart + VMDK_GT_SECTORS);
}

} // namespace

int VmdkMetadataMapBuild(const VMDK_SPARSE_EXTENT* extent, VMDK_METADATA_MAP* map)
{
    VmdkMetadataMapInit(map);
    u32 directorySectors = VmdkSparseDirectorySectors(extent->tableCount);
    AddFixed(map, 0, VmdkSparseHeaderMetadataStart(&extent->header));
    AddFixed(map, extent->header.gdOffset, directorySectors);
    if (extent->redundantDirectory != NULL)
        AddFixed(map, extent->header.rgdOffset, directorySectors);
    u32 tables = CountTables(extent->directory, extent->tableCount) +
                 CountTables(extent->redundantDirectory, extent->tableCount);
    if (tables == 0)
        return DISK_OK;
    map->tables = static_cast<u32*>(MemAllocArray(tables, 4));
    if (map->tables == NULL)
        return DISK_ERR_NO_MEMORY;
    CollectTables(extent->directory, extent->tableCount, map);
    CollectTables(extent->redundantDirectory, extent->tableCount, map);
    // Sorting rather than marking sectors keeps the memory at what the directories take,
    // however large the file; std::sort stays O(n log n) on any order a hostile file picks.
    std::sort(map->tables, map->tables + map->tableCount);
    if (TablesOverlapEachOther(map))
        return DISK_ERR_FORMAT;
    for (u32 i = 0; i < map->fixedCount; i++) {
        if (RangeTouchesTable(map, map->fixedStart[i], map->fixedEnd[i]))
            return DISK_ERR_FORMAT;
    }
    return DISK_OK;
}

bool VmdkMetadataMapOverlaps(const VMDK_METADATA_MAP* map, u64 start, u64 count)
{
    u64 end = start + count;
    for (u32 i = 0; i < map->fixedCount; i++) {
        if (RangesOverlap(start, end, map->fixedStart[i], map->fixedEnd[i]))
            return true;
    }
    return RangeTouchesTable(map, start, end);
}
