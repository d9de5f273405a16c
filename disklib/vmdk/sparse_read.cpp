/*
 * Reads bytes of a sparse extent by splitting the request at grain boundaries and handling each
 * grain according to the kind VmdkSparseLocateGrain reports. Holes come from the parent image, or
 * are zeros when there is no parent, and zeroed grains are zeros. Plain grains are read straight
 * from the file, and VmdkSparseExtendRun merges runs of like grains into one piece. Compressed
 * grains are inflated whole into the extent's single grain cache, which later pieces of the same
 * grain reuse.
 */
#include "disklib/vmdk/sparse_extent.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/file.h"
#include "disklib/vmdk/grain_codec.h"
#include "disklib/vmdk/grain_location.h"
#include "disklib/vmdk/stream_marker.h"

namespace {

int InflateGrain(VMDK_SPARSE_EXTENT* extent, u32 grain, u32 entry)
{
    u8 bytes[VMDK_GRAIN_MARKER_BYTES];
    // The table entry of a compressed grain names the sector of its marker, and the deflate data
    // follow the 12 marker bytes directly.
    u64 position = (u64)entry * VMDK_SECTOR_SIZE;
    if (!FileReadAt(extent->file, position, sizeof(bytes), bytes))
        return DISK_ERR_READ;
    VMDK_GRAIN_MARKER marker;
    VmdkGrainMarkerDecode(bytes, &marker);
    // The marker must name this grain's first extent sector, so grain 3 with 128-sector grains
    // needs lba 384. Its size may be at most twice the grain's bytes.
    if (marker.lba != (u64)grain * extent->grainSize || marker.size > 2 * extent->grainBytes)
        return DISK_ERR_FORMAT;
    if (!FileReadAt(extent->file, position + sizeof(bytes), marker.size, extent->compressedBuffer))
        return DISK_ERR_READ;
    u32 produced;
    int result = VmdkGrainInflate(extent->inflater, extent->compressedBuffer, marker.size,
                                  extent->grainCache, extent->grainBytes,
                                  VmdkSparseGrainBytesInExtent(extent, grain), &produced);
    if (result != DISK_OK)
        return result;
    // The extent's last grain may be partial, so bytes the inflater did not produce read as zeros.
    std::memset(extent->grainCache + produced, 0, extent->grainBytes - produced);
    return DISK_OK;
}

int ReadCompressedPiece(VMDK_SPARSE_EXTENT* extent, u32 grain, u32 entry, u32 offset,
                        u32 length, u8* out)
{
    i32 index = (i32)(grain % VMDK_GTES_PER_GT);
    if (extent->cachedGrain != index) {
        // Cleared first so that a failed inflate never leaves the cache marked valid over
        // half-written data.
        extent->cachedGrain = -1;
        int result = InflateGrain(extent, grain, entry);
        if (result != DISK_OK)
            return result;
        extent->cachedGrain = index;
    }
    std::memcpy(out, extent->grainCache + offset, length);
    return DISK_OK;
}

int ReadHole(VMDK_SPARSE_EXTENT* extent, u64 position, u32 length, u8* out)
{
    if (extent->parent == NULL) {
        std::memset(out, 0, length);
        return DISK_OK;
    }
    // The parent is addressed from the disk's start, so the extent's first sector is added to the
    // offset within the extent.
    u64 diskPosition = (u64)extent->firstSector * VMDK_SECTOR_SIZE + position;
    return ImageRead(extent->parent, diskPosition, length, out);
}

} // namespace

int VmdkSparseRead(VMDK_SPARSE_EXTENT* extent, u64 byteOffset, u32 length, void* out)
{
    if (!RangeFits(byteOffset, length, (u64)extent->sectors * VMDK_SECTOR_SIZE))
        return DISK_ERR_ARGUMENT;
    u8* target = static_cast<u8*>(out);
    u64 position = byteOffset;
    u32 remaining = length;
    while (remaining != 0) {
        VMDK_GRAIN_PIECE at;
        VmdkSparseGrainPiece(extent, position, remaining, &at);
        // Here the piece lies inside one grain. For grains that are not compressed,
        // VmdkSparseExtendRun may then grow it over the following grains, up to remaining.
        u32 piece = at.length;
        VMDK_GRAIN_LOCATION location;
        int result = VmdkSparseLocateGrain(extent, at.grain, &location);
        if (result != DISK_OK)
            return result;
        if (location.kind == VMDK_GRAIN_COMPRESSED) {
            result = ReadCompressedPiece(extent, at.grain, location.sector, at.offset, piece, target);
        } else {
            // Neighbouring holes, neighbouring zeroed grains, and plain grains stored one
            // after the other, are read in one go.
            result = VmdkSparseExtendRun(extent, at.grain, &location, remaining, &piece);
            if (result != DISK_OK)
                return result;
            if (location.kind == VMDK_GRAIN_HOLE)
                result = ReadHole(extent, position, piece, target);
            else if (location.kind == VMDK_GRAIN_ZEROED)
                std::memset(target, 0, piece);
            else if (!FileReadAt(extent->file, (u64)location.sector * VMDK_SECTOR_SIZE + at.offset,
                                 piece, target))
                result = DISK_ERR_READ;
        }
        if (result != DISK_OK)
            return result;
        target += piece;
        position += piece;
        remaining -= piece;
    }
    return DISK_OK;
}
