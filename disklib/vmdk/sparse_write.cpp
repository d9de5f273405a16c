#include "disklib/vmdk/sparse_extent.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/grain_location.h"
#include "disklib/vmdk/grain_table.h"

namespace {

// Whether a grain without data of its own reads as zeros: a zeroed grain, or a hole of an
// extent without parent.
bool BackgroundIsZero(const VMDK_SPARSE_EXTENT* extent, u32 kind)
{
    return kind == VMDK_GRAIN_ZEROED || extent->parent == NULL;
}

// Fills buffer with what the grain reads as before it exists: zeros for a zeroed grain, else
// the parent's sectors that lie inside the extent (the disk's last grain may be partial),
// zeros after them.
int ReadGrainBackground(VMDK_SPARSE_EXTENT* extent, u32 grain, u32 kind, u8* buffer)
{
    u64 start = (u64)grain * extent->grainSize;
    u32 existing = VmdkSparseGrainBytesInExtent(extent, grain);
    std::memset(buffer + existing, 0, extent->grainBytes - existing);
    if (BackgroundIsZero(extent, kind)) {
        std::memset(buffer, 0, existing);
        return DISK_OK;
    }
    u64 diskPosition = ((u64)extent->firstSector + start) * VMDK_SECTOR_SIZE;
    return ImageRead(extent->parent, diskPosition, existing, buffer);
}

} // namespace

// Appends a whole grain at the end of the file, then points the table entry at it, so that
// a failure never leaves an entry naming missing data.
int VmdkSparseAppendGrain(VMDK_SPARSE_EXTENT* extent, u32 entryIndex, const u8* grainData)
{
    // New grains must land on a grain boundary, or the file would not open again.
    if (extent->nextFreeSector == 0 || extent->nextFreeSector % extent->grainSize != 0 ||
        extent->nextFreeSector > 0xFFFFFFFFu - extent->grainSize)
        return DISK_ERR_FORMAT;
    u32 sector = extent->nextFreeSector;
    u64 end = (u64)sector * VMDK_SECTOR_SIZE;
    // A grain that is not referenced from the table (partly written, or its entry never
    // reached the file) is cut off again: the file must end after its last grain to open.
    if (!FileWriteAt(extent->file, end, extent->grainBytes, grainData)) {
        FileSetSize(extent->file, end);
        return DISK_ERR_SPARSE_WRITE;
    }
    int result = VmdkSparseStoreTableEntry(extent, entryIndex, sector);
    if (result != DISK_OK && extent->table[entryIndex] != sector) {
        FileSetSize(extent->file, end);
        return result;
    }
    extent->nextFreeSector = sector + extent->grainSize;
    extent->entryLimit = extent->nextFreeSector;
    return result;
}

namespace {

// A hole or a zeroed grain gets a grain of its own unless the piece leaves it reading as
// before.
int WriteNewGrain(VMDK_SPARSE_EXTENT* extent, u32 grain, u32 kind, u32 offset, u32 length,
                  const u8* data)
{
    if (BackgroundIsZero(extent, kind) && IsAllZero(data, length))
        return DISK_OK;
    u8* buffer = static_cast<u8*>(MemAlloc(extent->grainBytes));
    if (buffer == NULL)
        return DISK_ERR_NO_MEMORY;
    int result = ReadGrainBackground(extent, grain, kind, buffer);
    if (result == DISK_OK && std::memcmp(buffer + offset, data, length) != 0) {
        std::memcpy(buffer + offset, data, length);
        result = VmdkSparseAppendGrain(extent, grain % VMDK_GTES_PER_GT, buffer);
    }
    MemFree(buffer);
    return result;
}

} // namespace

// Grains are changed in place or appended at the end of the file; compressed and
// stream-layout extents cannot take new grains and are refused before anything is written.
int VmdkSparseWrite(VMDK_SPARSE_EXTENT* extent, u64 byteOffset, u32 length, const void* data)
{
    if (extent->readOnly || extent->compressed || extent->streamLayout)
        return DISK_ERR_ARGUMENT;
    if (!RangeFits(byteOffset, length, (u64)extent->sectors * VMDK_SECTOR_SIZE))
        return DISK_ERR_ARGUMENT;
    const u8* source = static_cast<const u8*>(data);
    u64 position = byteOffset;
    u32 remaining = length;
    while (remaining != 0) {
        VMDK_GRAIN_PIECE at;
        VmdkSparseGrainPiece(extent, position, remaining, &at);
        u32 piece = at.length;
        VMDK_GRAIN_LOCATION location;
        int result = VmdkSparseLocateGrain(extent, at.grain, &location);
        if (result != DISK_OK)
            return result;
        if (!location.hasTable)
            return DISK_ERR_FORMAT;
        if (location.kind == VMDK_GRAIN_PLAIN) {
            u64 filePosition = (u64)location.sector * VMDK_SECTOR_SIZE + at.offset;
            if (!FileWriteAt(extent->file, filePosition, piece, source))
                return DISK_ERR_SPARSE_WRITE;
        } else {
            result = WriteNewGrain(extent, at.grain, location.kind, at.offset, piece, source);
            if (result != DISK_OK)
                return result;
        }
        source += piece;
        position += piece;
        remaining -= piece;
    }
    return DISK_OK;
}
