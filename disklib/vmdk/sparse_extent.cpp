#include "disklib/vmdk/sparse_extent.h"

#include <cstring>

#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/grain_codec.h"
#include "disklib/vmdk/grain_table.h"
#include "disklib/vmdk/grain_table_batch.h"
#include "disklib/vmdk/sparse_metadata_map.h"
#include "disklib/vmdk/stream_marker.h"

void VmdkSparseExtentInit(VMDK_SPARSE_EXTENT* extent)
{
    std::memset(extent, 0, sizeof(*extent));
    extent->currentTable = VMDK_NO_TABLE;
    extent->cachedGrain = -1;
    extent->path.data = extent->pathStorage;
    extent->path.length = 0;
    extent->path.capacity = VMDK_PATH_CAPACITY;
}

void VmdkSparseExtentClose(VMDK_SPARSE_EXTENT* extent)
{
    if (extent->file != NULL)
        FileClose(extent->file);
    MemFree(extent->directory);
    MemFree(extent->redundantDirectory);
    MemFree(extent->table);
    MemFree(extent->redundantTable);
    MemFree(extent->compressedBuffer);
    MemFree(extent->grainCache);
    if (extent->ownsInflater) {
        inflateEnd(extent->inflater);
        MemFree(extent->inflater);
    }
    VmdkSparseExtentInit(extent);
}

namespace {

const u32 STREAM_TRAILER_BYTES = 3 * VMDK_SECTOR_SIZE;  // footer marker, footer, end of stream

bool IsMetadataMarker(const VMDK_METADATA_MARKER* marker, u64 value, u32 type)
{
    return marker->value == value && marker->size == 0 && marker->type == type;
}

// The stream layout keeps its directory at the end: ... directory marker, directory,
// footer marker, footer, end-of-stream marker.
int FindStreamDirectory(VMDK_SPARSE_EXTENT* extent, u64 fileBytes)
{
    if (fileBytes % VMDK_SECTOR_SIZE != 0)
        return DISK_ERR_FORMAT;
    u64 directoryBytes = (u64)extent->tableCount * 4;
    if (fileBytes < STREAM_TRAILER_BYTES + directoryBytes + VMDK_SECTOR_SIZE)
        return DISK_ERR_FORMAT;
    u8 bytes[16];
    VMDK_METADATA_MARKER marker;
    if (!FileReadAt(extent->file, fileBytes - VMDK_SECTOR_SIZE, 16, bytes))
        return DISK_ERR_READ;
    VmdkMetadataMarkerDecode(bytes, &marker);
    if (!IsMetadataMarker(&marker, 0, VMDK_MARKER_END_OF_STREAM))
        return DISK_ERR_FORMAT;
    if (!FileReadAt(extent->file, fileBytes - STREAM_TRAILER_BYTES, 16, bytes))
        return DISK_ERR_READ;
    VmdkMetadataMarkerDecode(bytes, &marker);
    if (!IsMetadataMarker(&marker, 1, VMDK_MARKER_FOOTER))
        return DISK_ERR_FORMAT;
    u64 directory = (fileBytes - STREAM_TRAILER_BYTES - directoryBytes) / VMDK_SECTOR_SIZE;
    if (directory <= extent->header.overHead)
        return DISK_ERR_FORMAT;
    if (!FileReadAt(extent->file, (directory - 1) * VMDK_SECTOR_SIZE, 16, bytes))
        return DISK_ERR_READ;
    VmdkMetadataMarkerDecode(bytes, &marker);
    u32 directorySectors = VmdkSparseDirectorySectors(extent->tableCount);
    bool zero = marker.value == 0 && marker.size == 0 && marker.type == 0;
    if (!zero && !IsMetadataMarker(&marker, directorySectors, VMDK_MARKER_GRAIN_DIRECTORY))
        return DISK_ERR_FORMAT;
    extent->header.gdOffset = directory;
    return DISK_OK;
}

int ReadDirectory(FILE* file, u64 sector, u32 count, u32** out)
{
    u32* directory = static_cast<u32*>(MemAllocArray(count, 4));
    if (directory == NULL)
        return DISK_ERR_NO_MEMORY;
    *out = directory;
    if (!FileReadAt(file, sector * VMDK_SECTOR_SIZE, count * 4, directory))
        return DISK_ERR_READ;
    for (u32 i = 0; i < count; i++)
        directory[i] = LoadLe32(&directory[i]);
    return DISK_OK;
}

int ReadDirectories(VMDK_SPARSE_EXTENT* extent, u64 fileSectors)
{
    int result = ReadDirectory(extent->file, extent->header.gdOffset, extent->tableCount,
                               &extent->directory);
    if (result == DISK_OK && extent->header.rgdOffset != 0)
        result = ReadDirectory(extent->file, extent->header.rgdOffset, extent->tableCount,
                               &extent->redundantDirectory);
    if (result == DISK_OK)
        result = VmdkSparseCheckDirectory(extent, extent->directory, fileSectors);
    if (result == DISK_OK && extent->redundantDirectory != NULL)
        result = VmdkSparseCheckDirectory(extent, extent->redundantDirectory, fileSectors);
    if (result != DISK_OK)
        return result;
    extent->table = static_cast<u32*>(MemAllocArray(VMDK_GTES_PER_GT, 4));
    if (extent->table == NULL)
        return DISK_ERR_NO_MEMORY;
    if (extent->redundantDirectory != NULL) {
        extent->redundantTable = static_cast<u32*>(MemAllocArray(VMDK_GTES_PER_GT, 4));
        if (extent->redundantTable == NULL)
            return DISK_ERR_NO_MEMORY;
    }
    return DISK_OK;
}

// Two entries that name one grain would let a write through one change what the other
// reads, so a writable extent must hold each grain once. grainMap: a bit per grain slot.
int MarkGrains(const VMDK_SPARSE_EXTENT* extent, u8* grainMap)
{
    for (u32 i = 0; i < VMDK_GTES_PER_GT; i++) {
        if (!VmdkGrainEntryHasSector(extent->table[i]))
            continue;
        u32 slot = extent->table[i] / extent->grainSize;
        if (BitTest(slot, grainMap))
            return DISK_ERR_FORMAT;
        BitSet(slot, grainMap, true);
    }
    return DISK_OK;
}

// A grain inside the header, the descriptor, a directory or a table would be read as data,
// and a write into it would destroy the metadata. A compressed grain is checked at its
// marker's sector (its length is only known once the marker is read).
int CheckGrainsAvoidMetadata(const VMDK_SPARSE_EXTENT* extent, const VMDK_METADATA_MAP* map)
{
    u64 span = extent->compressed ? 1 : extent->grainSize;
    for (u32 i = 0; i < VMDK_GTES_PER_GT; i++) {
        if (VmdkGrainEntryHasSector(extent->table[i]) &&
            VmdkMetadataMapOverlaps(map, extent->table[i], span))
            return DISK_ERR_FORMAT;
    }
    return DISK_OK;
}

// The checks of one loaded table: where its grains lie, grains named twice (grainMap, NULL:
// not checked), and the highest grain so far.
int CheckLoadedTable(const VMDK_SPARSE_EXTENT* extent, const VMDK_METADATA_MAP* map,
                     u8* grainMap, u32* largestEntry)
{
    int result = CheckGrainsAvoidMetadata(extent, map);
    if (result == DISK_OK && grainMap != NULL)
        result = MarkGrains(extent, grainMap);
    if (result != DISK_OK)
        return result;
    for (u32 i = 0; i < VMDK_GTES_PER_GT; i++) {
        if (VmdkGrainEntryHasSector(extent->table[i]) && extent->table[i] > *largestEntry)
            *largestEntry = extent->table[i];
    }
    return DISK_OK;
}

// Both copies of table index from the batches; *empty when both are all zeros (nothing to
// check: every entry is a hole in both).
int BatchedTable(VMDK_SPARSE_EXTENT* extent, VMDK_TABLE_BATCH* batches, u32 index,
                 const u8** primary, const u8** redundant, bool* empty)
{
    *primary = VmdkTableBatchGet(&batches[0], extent->file, extent->directory,
                                 extent->tableCount, index);
    *redundant = NULL;
    if (*primary == NULL)
        return DISK_ERR_READ;
    *empty = VmdkTableBytesEmpty(*primary);
    if (extent->redundantDirectory == NULL)
        return DISK_OK;
    *redundant = VmdkTableBatchGet(&batches[1], extent->file, extent->redundantDirectory,
                                   extent->tableCount, index);
    if (*redundant == NULL)
        return DISK_ERR_READ;
    *empty = *empty && VmdkTableBytesEmpty(*redundant);
    return DISK_OK;
}

// Loads every table once, so that a bad entry fails the open rather than a later read,
// and finds the highest grain for appending. grainMap (NULL: not checked) catches grains
// named twice. Tables are read in runs (batches[0] for the directory, [1] for the redundant
// one); a table that is zeros in both copies names nothing and needs no checks.
int LoadAllTables(VMDK_SPARSE_EXTENT* extent, const VMDK_METADATA_MAP* map, u8* grainMap,
                  VMDK_TABLE_BATCH* batches, u32* largestEntry)
{
    *largestEntry = 0;
    for (u32 index = 0; index < extent->tableCount; index++) {
        bool redundant = extent->redundantDirectory != NULL;
        if (redundant && (extent->directory[index] == 0 || extent->redundantDirectory[index] == 0))
            return DISK_ERR_READ;
        if (extent->directory[index] == 0)
            continue;
        const u8* primaryBytes;
        const u8* redundantBytes;
        bool empty = false;
        int result = BatchedTable(extent, batches, index, &primaryBytes, &redundantBytes, &empty);
        if (result != DISK_OK)
            return result;
        if (empty)
            continue;
        result = VmdkSparseLoadGrainTableFrom(extent, index, primaryBytes, redundantBytes);
        if (result == DISK_OK)
            result = CheckLoadedTable(extent, map, grainMap, largestEntry);
        if (result != DISK_OK)
            return result;
    }
    return DISK_OK;
}

// Checks where tables and grains lie against the rest of the metadata while loading every
// table, and finds the highest grain.
int LoadAndCheckTables(VMDK_SPARSE_EXTENT* extent, u8* grainMap, u32* largestEntry)
{
    VMDK_METADATA_MAP map;
    VmdkMetadataMapInit(&map);
    VMDK_TABLE_BATCH batches[2];
    int result = VmdkTableBatchInit(&batches[0]);
    int second = VmdkTableBatchInit(&batches[1]);
    if (result == DISK_OK)
        result = second;
    if (result == DISK_OK)
        result = VmdkMetadataMapBuild(extent, &map);
    if (result == DISK_OK)
        result = LoadAllTables(extent, &map, grainMap, batches, largestEntry);
    VmdkMetadataMapFree(&map);
    VmdkTableBatchFree(&batches[0]);
    VmdkTableBatchFree(&batches[1]);
    return result;
}

// Plain grains are only ever appended, so new grains go right after the last grain (or
// after the metadata when there is none), which must lie inside the file. Bytes beyond
// it belong to no grain: a write cut short by a crash or a full volume between a grain
// and its table entry leaves them, and refusing the file for them would lock the user
// out of every grain that is intact. New grains simply overwrite them. Compressed and
// stream-layout extents take no new grains.
int FindNextFreeSector(VMDK_SPARSE_EXTENT* extent, u32 largestEntry, u64 fileSectors)
{
    if (extent->compressed || extent->streamLayout) {
        extent->nextFreeSector = 0;
        return DISK_OK;
    }
    u64 end = largestEntry != 0 ? (u64)largestEntry + extent->grainSize : extent->header.overHead;
    if (end > fileSectors || end > 0xFFFFFFFFull)
        return DISK_ERR_FORMAT;
    extent->nextFreeSector = (u32)end;
    return DISK_OK;
}

int PrepareInflation(VMDK_SPARSE_EXTENT* extent, z_stream* inflater)
{
    extent->compressedBuffer = static_cast<u8*>(MemAllocArray(extent->grainBytes, 2));
    extent->grainCache = static_cast<u8*>(MemAlloc(extent->grainBytes));
    if (extent->compressedBuffer == NULL || extent->grainCache == NULL)
        return DISK_ERR_NO_MEMORY;
    if (inflater != NULL) {
        extent->inflater = inflater;
        return DISK_OK;
    }
    z_stream* own = static_cast<z_stream*>(MemAlloc(sizeof(z_stream)));
    if (own == NULL)
        return DISK_ERR_NO_MEMORY;
    if (!VmdkGrainInflaterInit(own)) {
        MemFree(own);
        return DISK_ERR_NO_MEMORY;
    }
    extent->inflater = own;
    extent->ownsInflater = 1;
    return DISK_OK;
}

int StorePath(VMDK_SPARSE_EXTENT* extent, const char* path)
{
    size_t length = std::strlen(path);
    if (length >= extent->path.capacity)
        return DISK_ERR_ARGUMENT;
    std::memcpy(extent->path.data, path, length + 1);
    extent->path.length = (u32)length;
    return DISK_OK;
}

int ReadHeader(VMDK_SPARSE_EXTENT* extent, bool separateDescriptor, u32 sectors,
               u64 fileBytes)
{
    u8 bytes[VMDK_SPARSE_HEADER_BYTES];
    if (!FileReadAt(extent->file, 0, sizeof(bytes), bytes))
        return DISK_ERR_READ;
    VmdkSparseHeaderDecode(bytes, &extent->header);
    if (!VmdkSparseHeaderIsValid(&extent->header))
        return DISK_ERR_FORMAT;
    // The extent files of a split disk carry no descriptor of their own, but some writers
    // fill the field anyway; only a monolithic file must hold one.
    if (!separateDescriptor && (u32)extent->header.descriptorOffset != 1)
        return DISK_ERR_FORMAT;
    int result = VmdkSparseHeaderCheckGeometry(&extent->header, sectors, fileBytes);
    if (result != DISK_OK)
        return result;
    extent->sectors = sectors;
    extent->grainSize = (u32)extent->header.grainSize;
    extent->grainBytes = extent->grainSize * VMDK_SECTOR_SIZE;
    extent->tableCount = VmdkSparseTableCount(sectors, extent->grainSize);
    extent->compressed = (extent->header.flags & VMDK_SPARSE_FLAG_COMPRESSED) != 0;
    extent->zeroedGrains = (extent->header.flags & VMDK_SPARSE_FLAG_ZEROED_GRAIN) != 0;
    extent->streamLayout = extent->header.gdOffset == VMDK_GD_AT_END;
    return DISK_OK;
}

int OpenExtent(VMDK_SPARSE_EXTENT* extent, const char* path, bool readOnly,
               bool separateDescriptor, DISK_HANDLE* parent, z_stream* inflater,
               u32 firstSector, u32 sectors)
{
    int result = StorePath(extent, path);
    if (result != DISK_OK)
        return result;
    if (!FileOpen(path, readOnly, &extent->file))
        return DISK_ERR_OPEN;
    u64 fileBytes;
    if (!FileGetSize(extent->file, &fileBytes))
        return DISK_ERR_SIZE;
    result = ReadHeader(extent, separateDescriptor, sectors, fileBytes);
    if (result == DISK_OK && extent->streamLayout)
        result = FindStreamDirectory(extent, fileBytes);
    u64 fileSectors = fileBytes / VMDK_SECTOR_SIZE;
    if (result == DISK_OK)
        result = ReadDirectories(extent, fileSectors);
    if (result != DISK_OK)
        return result;
    extent->readOnly = readOnly ? 1 : 0;
    extent->entryLimit = fileSectors;
    // Plain grains of a writable extent sit on grain boundaries below the file's end.
    u8* grainMap = NULL;
    if (!readOnly && !extent->compressed && !extent->streamLayout) {
        u64 slots = (fileSectors < 0xFFFFFFFFull ? fileSectors : 0xFFFFFFFFull) / extent->grainSize;
        grainMap = static_cast<u8*>(MemAlloc(slots / 8 + 1));
        if (grainMap == NULL)
            return DISK_ERR_NO_MEMORY;
        std::memset(grainMap, 0, slots / 8 + 1);
    }
    u32 largestEntry;
    result = LoadAndCheckTables(extent, grainMap, &largestEntry);
    MemFree(grainMap);
    if (result == DISK_OK)
        result = FindNextFreeSector(extent, largestEntry, fileSectors);
    if (result != DISK_OK)
        return result;
    extent->parent = parent;
    extent->firstSector = firstSector;
    if (extent->compressed)
        return PrepareInflation(extent, inflater);
    return DISK_OK;
}

} // namespace

int VmdkSparseExtentOpen(VMDK_SPARSE_EXTENT* extent, const char* path, bool readOnly,
                         bool separateDescriptor, DISK_HANDLE* parent, z_stream* inflater,
                         u32 firstSector, u32 sectors)
{
    VmdkSparseExtentInit(extent);
    int result = OpenExtent(extent, path, readOnly, separateDescriptor, parent, inflater,
                            firstSector, sectors);
    if (result != DISK_OK)
        VmdkSparseExtentClose(extent);
    return result;
}
