/*
 * Answers two questions about a sector range of a sparse extent by walking it one grain piece at a
 * time and looking up each grain with VmdkSparseLocateGrain. VmdkSparseIsRangeUnused reports
 * whether the range holds nothing worth keeping. Holes defer to the parent image, zeroed grains
 * count as unused and compressed grains as used. Plain grains are read and tested for zeros in the
 * sectors a volume list marks as used. VmdkSparseIsRangeUnallocated reports whether every grain
 * the range touches is a hole, and both functions stop at the first grain that decides the answer.
 */
#include "disklib/vmdk/sparse_extent.h"

#include "disklib/base/arith.h"
#include "disklib/base/bitmap.h"
#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/volume/volume.h"
#include "disklib/vmdk/grain_location.h"

namespace {

// One step of a walk: the part of the remaining range that falls inside a single grain.
struct SECTOR_WALK {
    u32 grain;     // grain index within the extent
    u32 sector;    // first sector of the piece within the extent
    u32 count;     // sectors of the piece, inside one grain
};

void WalkStart(const VMDK_SPARSE_EXTENT* extent, u32 firstSector, u32 remaining, SECTOR_WALK* walk)
{
    walk->grain = firstSector / extent->grainSize;
    walk->sector = firstSector;
    // These are the sectors left in the grain from firstSector on. With grainSize 128 and
    // firstSector 300, the grain is 2 and 128 - 44 = 84 sectors remain in it, so the piece is 84
    // sectors unless fewer remain in the range.
    u32 inGrain = extent->grainSize - firstSector % extent->grainSize;
    walk->count = inGrain < remaining ? inGrain : remaining;
}

// A hole reads from the parent: ask it about the same disk sectors.
int IsHoleUnused(VMDK_SPARSE_EXTENT* extent, const VOLUME_LIST* volumes, u32 sector, u32 count,
                 u8* unused, IMAGE_PROGRESS_FUNCTION progress, void* progressContext)
{
    // Without a parent a hole reads as zeros, so it counts as unused.
    if (extent->parent == NULL) {
        *unused = 1;
        return DISK_OK;
    }
    // The parent is addressed in disk sectors, so the extent's own first sector is added to the
    // sector within the extent.
    return ImageIsRangeUnused(extent->parent, volumes, extent->firstSector + sector, count,
                              unused, progress, progressContext);
}

// A plain grain piece is unused when every sector that a file system uses is all zero
// (without a volume list: every sector).
int IsDataUnused(VMDK_SPARSE_EXTENT* extent, const VOLUME_LIST* volumes, u32 fileSector,
                 u32 sector, u32 count, u8* buffer, u8* bitmap, u8* unused)
{
    // fileSector is the grain's first sector in the file, and the piece starts this many bytes
    // into that grain.
    u32 offset = (sector % extent->grainSize) * VMDK_SECTOR_SIZE;
    if (!FileReadAt(extent->file, (u64)fileSector * VMDK_SECTOR_SIZE + offset,
                    count * VMDK_SECTOR_SIZE, buffer))
        return DISK_ERR_READ;
    if (volumes != NULL) {
        int result = VolumeListGetUsedSectors(const_cast<VOLUME_LIST*>(volumes),
                                              extent->firstSector + sector, count, bitmap);
        if (result != DISK_OK)
            return result;
    }
    *unused = 1;
    for (u32 i = 0; i < count; i++) {
        // Sectors that the file system leaves unused are skipped, whatever bytes they hold.
        if (volumes != NULL && !BitTest(i, bitmap))
            continue;
        if (!IsAllZero(buffer + (u64)i * VMDK_SECTOR_SIZE, VMDK_SECTOR_SIZE)) {
            *unused = 0;
            return DISK_OK;
        }
    }
    return DISK_OK;
}

} // namespace

int VmdkSparseIsRangeUnused(VMDK_SPARSE_EXTENT* extent, const VOLUME_LIST* volumes,
                            u32 firstSector, u32 count, u8* unused,
                            IMAGE_PROGRESS_FUNCTION progress, void* progressContext)
{
    // Written this way so that firstSector + count is never computed and cannot wrap.
    if (firstSector > extent->sectors || count > extent->sectors - firstSector)
        return DISK_ERR_ARGUMENT;
    u8* buffer = NULL;
    u8* bitmap = NULL;
    int result = DISK_OK;
    *unused = 1;
    u32 remaining = count;
    u32 sector = firstSector;
    // The walk ends as soon as one piece is found in use, since the answer can no longer change.
    while (remaining != 0 && result == DISK_OK && *unused) {
        SECTOR_WALK walk;
        WalkStart(extent, sector, remaining, &walk);
        VMDK_GRAIN_LOCATION location;
        result = VmdkSparseLocateGrain(extent, walk.grain, &location);
        if (result != DISK_OK)
            break;
        if (location.kind == VMDK_GRAIN_HOLE) {
            // Ask the parent once for a whole run of holes.
            u32 bytes = walk.count * VMDK_SECTOR_SIZE;
            // Caps the run so that limit * 512 still fits in a u32, which is at most 8,388,607
            // sectors.
            u32 limit = remaining > 0xFFFFFFFFu / VMDK_SECTOR_SIZE ? 0xFFFFFFFFu / VMDK_SECTOR_SIZE
                                                                     : remaining;
            result = VmdkSparseExtendRun(extent, walk.grain, &location,
                                         limit * VMDK_SECTOR_SIZE, &bytes);
            walk.count = bytes / VMDK_SECTOR_SIZE;
            if (result == DISK_OK)
                result = IsHoleUnused(extent, volumes, sector, walk.count, unused, progress,
                                      progressContext);
        } else if (location.kind == VMDK_GRAIN_COMPRESSED) {
            *unused = 0;
        } else if (location.kind == VMDK_GRAIN_ZEROED) {
            // Zeros of its own: unused whatever the parent holds there.
        } else {
            if (buffer == NULL) {
                // Both buffers are allocated only when the first plain grain is met. A piece never
                // exceeds one grain, and the bitmap holds one bit per sector of a grain.
                buffer = static_cast<u8*>(MemAlloc(extent->grainBytes));
                bitmap = static_cast<u8*>(MemAlloc(extent->grainSize / 8 + 1));
                if (buffer == NULL || bitmap == NULL) {
                    result = DISK_ERR_NO_MEMORY;
                    break;
                }
            }
            result = IsDataUnused(extent, volumes, location.sector, sector, walk.count, buffer,
                                  bitmap, unused);
        }
        sector += walk.count;
        remaining -= walk.count;
    }
    MemFree(buffer);
    MemFree(bitmap);
    // An error never leaves the caller with the range reported as unused.
    if (result != DISK_OK)
        *unused = 0;
    return result;
}

int VmdkSparseIsRangeUnallocated(VMDK_SPARSE_EXTENT* extent, u32 firstSector, u32 count,
                                 u8* hole)
{
    if (firstSector > extent->sectors || count > extent->sectors - firstSector)
        return DISK_ERR_ARGUMENT;
    *hole = 1;
    u32 remaining = count;
    u32 sector = firstSector;
    while (remaining != 0) {
        SECTOR_WALK walk;
        WalkStart(extent, sector, remaining, &walk);
        VMDK_GRAIN_LOCATION location;
        int result = VmdkSparseLocateGrain(extent, walk.grain, &location);
        if (result != DISK_OK) {
            *hole = 0;
            return result;
        }
        // A zeroed grain is data of this extent: its zeros hide the parent's sectors.
        if (location.kind != VMDK_GRAIN_HOLE) {
            *hole = 0;
            return DISK_OK;
        }
        sector += walk.count;
        remaining -= walk.count;
    }
    // Reached only when every grain the range touches is a hole.
    return DISK_OK;
}
