// The volumes of a whole disk: partitions from the partition tables and the gaps around them.
#include "disklib/volume/volume.h"

#include "disklib/base/memory.h"
#include "disklib/base/sort.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/partition_table.h"

namespace {

// Partitions read from the tables at most; more are ignored by the table readers.
const u32 kMaxPartitions = 256;

// The reader to try first for an MBR partition type; -1 goes straight to probing.
i32 KindForPartitionType(u8 type)
{
    switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
        return FS_KIND_FAT;
    case 0x07:
        return FS_KIND_NTFS;
    case 0x83:
        return FS_KIND_EXT;
    case 0xFB:
        return FS_KIND_VMFS;
    default:
        return -1;
    }
}

// Opens the partition's reader: the kind its type names, else whatever probing finds, else
// an unrecognised volume. Only running out of memory is a failure.
int VolumeOpenPartition(VOLUME* volume, DISK_HANDLE* handle, const PARTITION_ENTRY* entry)
{
    i32 kind = KindForPartitionType(entry->type);
    int result = DISK_ERR_ARGUMENT;
    if (kind >= 0)
        result = VolumeOpenKind(volume, handle, entry->firstSector, entry->sectorCount, kind);
    if (result != DISK_OK && result != DISK_ERR_NO_MEMORY)
        result = VolumeProbe(volume, handle, entry->firstSector, entry->sectorCount);
    if (result == DISK_OK || result == DISK_ERR_NO_MEMORY)
        return result;
    return VolumeOpenKind(volume, handle, entry->firstSector, entry->sectorCount,
                          VOLUME_KIND_UNRECOGNISED);
}

// Appends a gap volume, or only counts it when volumes is NULL.
int AddGap(VOLUME* volumes, u32 capacity, u32* index, u32 firstSector, u32 sectorCount)
{
    if (volumes != NULL) {
        if (*index >= capacity)
            return DISK_ERR_ARGUMENT;
        VOLUME* gap = &volumes[*index];
        VolumeInit(gap);
        gap->firstSector = firstSector;
        gap->sectorCount = sectorCount;
        gap->kind = VOLUME_KIND_GAP;
    }
    (*index)++;
    return DISK_OK;
}

int AddPartition(VOLUME* volumes, u32 capacity, u32* index, DISK_HANDLE* handle,
                 const PARTITION_ENTRY* entry)
{
    if (volumes != NULL) {
        if (*index >= capacity)
            return DISK_ERR_ARGUMENT;
        VolumeInit(&volumes[*index]);
        int result = VolumeOpenPartition(&volumes[*index], handle, entry);
        if (result != DISK_OK)
            return result;
    }
    (*index)++;
    return DISK_OK;
}

void DestroyVolumes(VOLUME* volumes, u32 count)
{
    for (u32 i = 0; i < count; i++)
        VolumeDestroy(&volumes[i]);
}

int CompareVolumeStart(void* base, u32 index, const void* key, void*)
{
    u32 first = static_cast<const VOLUME*>(base)[index].firstSector;
    u32 sector = *static_cast<const u32*>(key);
    return first < sector ? -1 : first > sector ? 1 : 0;
}

// Reads the partition tables into a sorted array (NULL when there are none).
int ReadSortedPartitions(DISK_HANDLE* handle, PARTITION_ENTRY** partitions, u32* count)
{
    *partitions = NULL;
    *count = 0;
    u32 found = 0;
    int result = MbrReadPartitions(handle, 0, kMaxPartitions, &found, NULL);
    if (result != DISK_OK || found == 0)
        return result;
    PARTITION_ENTRY* array =
        static_cast<PARTITION_ENTRY*>(MemAllocArray(found, sizeof(PARTITION_ENTRY)));
    if (array == NULL)
        return DISK_ERR_NO_MEMORY;
    u32 filled = 0;
    result = MbrReadPartitions(handle, 0, found, &filled, array);
    if (result != DISK_OK) {
        MemFree(array);
        return result;
    }
    PartitionEntriesSort(array, filled);
    *partitions = array;
    *count = filled;
    return DISK_OK;
}

}  // namespace

VOLUME_LIST* VolumeListAlloc()
{
    return static_cast<VOLUME_LIST*>(MemAlloc(sizeof(VOLUME_LIST)));
}

void VolumeListInit(VOLUME_LIST* list)
{
    list->count = 0;
    list->items = NULL;
}

int VolumeListFill(u32 partitionCount, const PARTITION_ENTRY* partitions, DISK_HANDLE* handle,
                   u32* volumeCount, VOLUME* volumes)
{
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(handle, &geometry);
    u32 capacity = volumes != NULL ? *volumeCount : 0;
    u32 index = 0;
    u64 position = 0;  // the first sector not yet covered by a volume
    int result = DISK_OK;
    for (u32 i = 0; i < partitionCount && result == DISK_OK; i++) {
        const PARTITION_ENTRY* entry = &partitions[i];
        u64 end = (u64)entry->firstSector + entry->sectorCount;
        if (entry->sectorCount == 0 || entry->firstSector < position ||
            end > geometry.totalSectors)
            return DISK_ERR_STRUCTURE;
        if (entry->firstSector > position)
            result = AddGap(volumes, capacity, &index, (u32)position,
                            entry->firstSector - (u32)position);
        if (result == DISK_OK)
            result = AddPartition(volumes, capacity, &index, handle, entry);
        position = end;
    }
    // A disk with no partition entries at all (or after the last one) ends in a gap, so
    // that every sector of the disk belongs to a volume.
    if (result == DISK_OK && position < geometry.totalSectors)
        result = AddGap(volumes, capacity, &index, (u32)position,
                        geometry.totalSectors - (u32)position);
    if (result != DISK_OK) {
        if (volumes != NULL)
            DestroyVolumes(volumes, index < capacity ? index + 1 : capacity);
        return result;
    }
    *volumeCount = index;
    return DISK_OK;
}

int VolumeListBuild(VOLUME_LIST* list, DISK_HANDLE* handle)
{
    if (list == NULL || handle == NULL || list->items != NULL)
        return DISK_ERR_ARGUMENT;
    PARTITION_ENTRY* partitions = NULL;
    u32 partitionCount = 0;
    int result = ReadSortedPartitions(handle, &partitions, &partitionCount);
    u32 volumeCount = 0;
    if (result == DISK_OK)
        result = VolumeListFill(partitionCount, partitions, handle, &volumeCount, NULL);
    VOLUME* volumes = NULL;
    if (result == DISK_OK && volumeCount > 0) {
        volumes = static_cast<VOLUME*>(MemAllocArray(volumeCount, sizeof(VOLUME)));
        if (volumes == NULL)
            result = DISK_ERR_NO_MEMORY;
    }
    if (volumes != NULL) {
        for (u32 i = 0; i < volumeCount; i++)
            VolumeInit(&volumes[i]);
        result = VolumeListFill(partitionCount, partitions, handle, &volumeCount, volumes);
    }
    MemFree(partitions);
    if (result != DISK_OK) {
        MemFree(volumes);
        return result;
    }
    list->count = volumes != NULL ? volumeCount : 0;
    list->items = volumes;
    return DISK_OK;
}

void VolumeListDestroy(VOLUME_LIST* list)
{
    if (list->items != NULL) {
        DestroyVolumes(list->items, list->count);
        MemFree(list->items);
    }
    VolumeListInit(list);
}

int VolumeListGetUsedSectors(VOLUME_LIST* list, u32 firstSector, u32 count, u8* bitmap)
{
    if (list == NULL || list->count == 0)
        return DISK_ERR_ARGUMENT;
    i32 found = BinarySearch(list->items, list->count, &firstSector, CompareVolumeStart, NULL);
    const VOLUME* last = &list->items[list->count - 1];
    u64 listEnd = (u64)last->firstSector + last->sectorCount;
    if (found < 0 || (u64)firstSector + count > listEnd || firstSector >= listEnd)
        return DISK_ERR_ARGUMENT;
    u32 index = (u32)found;
    u32 relative = firstSector - list->items[index].firstSector;
    u32 done = 0;
    while (done < count) {
        if (index >= list->count)
            return DISK_ERR_ARGUMENT;
        VOLUME* volume = &list->items[index];
        if (relative >= volume->sectorCount)
            return DISK_ERR_ARGUMENT;  // a hole between volumes: the list is not built by us
        u32 take = volume->sectorCount - relative;
        if (take > count - done)
            take = count - done;
        int result = VolumeGetUsedSectors(volume, relative, take, bitmap, done);
        if (result != DISK_OK)
            return result;
        done += take;
        index++;
        relative = 0;
    }
    return DISK_OK;
}
