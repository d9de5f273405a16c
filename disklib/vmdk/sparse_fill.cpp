/*
 * Fills the holes of a writable, plain sparse extent grain by grain from a source given as a pair
 * of callbacks, and copies allocated grains out to another image. VmdkSparseFill walks the grains
 * in order and loads each grain table through the extent. For each hole whose range the source
 * holds, it appends a grain. VmdkSparseFillFromImage binds that source to a generic image.
 * VmdkSparseCommitToImage goes the other way: it reads each grain that is not a hole through the
 * extent and writes it at the same offset in the target.
 */
#include "disklib/vmdk/sparse_fill.h"

#include <cstring>

#include "disklib/base/memory.h"
#include "disklib/vmdk/grain_location.h"
#include "disklib/vmdk/grain_table.h"

namespace {

// One grain of the walk. FillGrain appends it as entry grain % VMDK_GTES_PER_GT of the table held
// in memory, so the caller must load that grain's table first.
struct GRAIN_WALK {
    u32 grain;       // grain index within the extent
    u32 sectors;     // sectors of the extent in this grain
};

u32 GrainSectors(const VMDK_SPARSE_EXTENT* extent, u32 grain)
{
    return VmdkSparseGrainBytesInExtent(extent, grain) / VMDK_SECTOR_SIZE;
}

// When the source holds nothing in the grain's range, *filled stays false and the source's result
// is returned, so no grain is appended and the entry stays a hole.
int FillGrain(VMDK_SPARSE_EXTENT* extent, const VMDK_FILL_SOURCE* source, u32 sourceSector,
              const GRAIN_WALK* walk, u8* buffer, bool* filled)
{
    *filled = false;
    u8 holds = 0;
    int result = source->holds(source->source, sourceSector, walk->sectors, &holds);
    if (result != DISK_OK || !holds)
        return result;
    // Only the sectors that exist are read; the rest of the last grain stays zero.
    std::memset(buffer, 0, extent->grainBytes);
    result = source->read(source->source, (u64)sourceSector * VMDK_SECTOR_SIZE,
                          walk->sectors * VMDK_SECTOR_SIZE, buffer);
    if (result != DISK_OK)
        return result;
    *filled = true;
    // The entry index is the grain's position within its table; for example, grain 515 becomes
    // entry 3 of table 1.
    return VmdkSparseAppendGrain(extent, walk->grain % VMDK_GTES_PER_GT, buffer);
}

// A span without a grain table cannot take grains: fine while the source has nothing there,
// refused (rather than leaving the data behind) when it has.
int CheckSpanWithoutTable(const VMDK_FILL_SOURCE* source, u32 sourceSector, u32 count)
{
    u8 holds = 0;
    int result = source->holds(source->source, sourceSector, count, &holds);
    if (result != DISK_OK)
        return result;
    return holds ? DISK_ERR_FORMAT : DISK_OK;
}

} // namespace

int VmdkSparseFill(VMDK_SPARSE_EXTENT* extent, const VMDK_FILL_SOURCE* source,
                   u32 sourceFirstSector, PROGRESS_CALLBACK progress, void* user,
                   u32 progressTotal)
{
    // Only plain grains of the normal layout can be appended, so other extents are refused before
    // anything is allocated or read.
    if (extent->readOnly || extent->compressed || extent->streamLayout)
        return DISK_ERR_ARGUMENT;
    u8* buffer = static_cast<u8*>(MemAlloc(extent->grainBytes));
    if (buffer == NULL)
        return DISK_ERR_NO_MEMORY;
    int result = DISK_OK;
    // Rounds up so that a partial last grain is walked too: 1000 sectors with 128-sector grains
    // give 8 grains.
    u32 grains = (u32)(((u64)extent->sectors + extent->grainSize - 1) / extent->grainSize);
    // value is the progress position. It starts at sourceFirstSector and moves past every grain or
    // skipped span, whether or not anything is written.
    u32 value = sourceFirstSector;
    for (u32 grain = 0; grain < grains && result == DISK_OK;) {
        u32 table = grain / VMDK_GTES_PER_GT;
        u32 sector = grain * extent->grainSize;
        // The directory holds no table for this span of up to VMDK_GTES_PER_GT grains, so the
        // whole span is checked in one call and skipped. In the 1000-sector example, table 0 ends
        // at grain 8, spanEnd 1024 is cut to 1000, and count is 1000.
        if (extent->directory[table] == 0) {
            u32 end = (table + 1) * VMDK_GTES_PER_GT < grains ? (table + 1) * VMDK_GTES_PER_GT : grains;
            u64 spanEnd = (u64)end * extent->grainSize;
            u32 count = (u32)((spanEnd < extent->sectors ? spanEnd : extent->sectors) - sector);
            result = CheckSpanWithoutTable(source, sourceFirstSector + sector, count);
            value += count;
            grain = end;
            continue;
        }
        // This load is needed before the entry test and before FillGrain, which both use the table
        // in memory.
        result = VmdkSparseLoadGrainTable(extent, table);
        if (result != DISK_OK)
            break;
        GRAIN_WALK walk = {grain, GrainSectors(extent, grain)};
        // Only holes take the source's data; a zeroed grain holds zeros of its own.
        if (extent->table[grain % VMDK_GTES_PER_GT] == 0) {
            bool filled;
            result = FillGrain(extent, source, sourceFirstSector + sector, &walk, buffer, &filled);
            // Progress is reported only after a grain was actually written, at the position just
            // past that grain.
            if (result == DISK_OK && filled &&
                !ProgressReport(progress, (u64)value + walk.sectors, progressTotal, user))
                result = DISK_CANCELLED;
        }
        value += walk.sectors;
        grain += 1;
    }
    MemFree(buffer);
    return result;
}

namespace {

// With no volume list and no progress callback, the image holds a range unless it reports the
// whole range unused.
int ImageHolds(void* source, u32 firstSector, u32 count, u8* holds)
{
    u8 unused = 1;
    int result = ImageIsRangeUnused(static_cast<DISK_HANDLE*>(source), NULL, firstSector, count,
                                    &unused, NULL, NULL);
    *holds = !unused;
    return result;
}

int ImageReadSource(void* source, u64 offset, u32 length, void* out)
{
    return ImageRead(static_cast<DISK_HANDLE*>(source), offset, length, out);
}

} // namespace

int VmdkSparseFillFromImage(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* parent,
                            u32 parentFirstSector, PROGRESS_CALLBACK progress, void* user,
                            u32 progressTotal)
{
    VMDK_FILL_SOURCE source = {ImageHolds, ImageReadSource, parent};
    return VmdkSparseFill(extent, &source, parentFirstSector, progress, user, progressTotal);
}

int VmdkSparseCommitToImage(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* target, u32 firstSector,
                            PROGRESS_CALLBACK progress, void* user, u32 progressTotal)
{
    u8* buffer = static_cast<u8*>(MemAlloc(extent->grainBytes));
    if (buffer == NULL)
        return DISK_ERR_NO_MEMORY;
    int result = DISK_OK;
    u32 grains = (u32)(((u64)extent->sectors + extent->grainSize - 1) / extent->grainSize);
    // value also advances over holes, before the hole check, so reported positions match the
    // grain's place in the extent.
    u64 value = firstSector;
    for (u32 grain = 0; grain < grains && result == DISK_OK; grain++) {
        u32 sectors = GrainSectors(extent, grain);
        VMDK_GRAIN_LOCATION location;
        result = VmdkSparseLocateGrain(extent, grain, &location);
        value += sectors;
        // An error from locating the grain also takes this path, but the loop condition then ends
        // the walk with that result.
        if (result != DISK_OK || location.kind == VMDK_GRAIN_HOLE)
            continue;
        // Read through the extent, so that compressed grains are inflated and zeroed grains
        // reach the target as the zeros they stand for.
        u64 position = (u64)grain * extent->grainBytes;
        result = VmdkSparseRead(extent, position, sectors * VMDK_SECTOR_SIZE, buffer);
        if (result == DISK_OK)
            result = ImageWrite(target, (u64)firstSector * VMDK_SECTOR_SIZE + position,
                                sectors * VMDK_SECTOR_SIZE, buffer);
        if (result == DISK_OK && !ProgressReport(progress, value, progressTotal, user))
            result = DISK_CANCELLED;
    }
    MemFree(buffer);
    return result;
}
