/*
 * Reads, writes and range queries on an open VMDK disk, which is addressed as one run of sectors
 * made of its extents laid end to end. Each call finds the starting extent with VmdkFindExtent and
 * walks forward, giving each extent the part of the range it holds, at a position relative to that
 * extent's start. Reads and writes share Transfer and differ only in the per-piece function. The
 * two range queries share QueryRange, with a SECTOR_QUERY that picks the kind of answer.
 */
#include "disklib/vmdk/vmdk_disk.h"

#include "disklib/base/arith.h"

void VmdkGetGeometry(const VMDK_DISK* disk, DISK_GEOMETRY* out)
{
    *out = disk->geometry;
}

namespace {

u32 ExtentFirstSector(const VMDK_DISK* disk, u32 index)
{
    return disk->flat ? disk->flatExtents[index].firstSector
                      : disk->sparseExtents[index].firstSector;
}

u32 ExtentSectors(const VMDK_DISK* disk, u32 index)
{
    return disk->flat ? disk->flatExtents[index].sectors : disk->sparseExtents[index].sectors;
}

} // namespace

// A binary search finds the last extent whose first sector is not above sector, relying on first
// sectors rising as OpenExtents lays them. middle rounds up so low always moves. For example, with
// first sectors 0, 100 and 300 and sector 150, middle 1 gives low 1, then middle 2 gives high 1,
// and the result is 1.
i32 VmdkFindExtent(const VMDK_DISK* disk, u32 sector)
{
    if (disk->extentCount == 0)
        return -1;
    u32 low = 0;
    u32 high = disk->extentCount - 1;
    while (low < high) {
        u32 middle = low + (high - low + 1) / 2;
        if (ExtentFirstSector(disk, middle) <= sector)
            low = middle;
        else
            high = middle - 1;
    }
    return (i32)low;
}

namespace {

typedef int (*EXTENT_TRANSFER)(VMDK_DISK* disk, u32 index, u64 position, u32 length, u8* data);

int ReadPiece(VMDK_DISK* disk, u32 index, u64 position, u32 length, u8* data)
{
    if (disk->flat)
        return VmdkFlatExtentRead(&disk->flatExtents[index], position, length, data);
    return VmdkSparseRead(&disk->sparseExtents[index], position, length, data);
}

int WritePiece(VMDK_DISK* disk, u32 index, u64 position, u32 length, u8* data)
{
    if (disk->flat)
        return VmdkFlatExtentWrite(&disk->flatExtents[index], position, length, data);
    return VmdkSparseWrite(&disk->sparseExtents[index], position, length, data);
}

// Splits the byte range at extent borders; a failing piece ends the call with the earlier
// pieces done.
int Transfer(VMDK_DISK* disk, u64 offset, u32 length, u8* data, EXTENT_TRANSFER transfer)
{
    // The byte range must lie inside totalSectors × 512, and it is checked before the zero-length
    // shortcut.
    if (!RangeFits(offset, length, (u64)disk->geometry.totalSectors * 512))
        return DISK_ERR_ARGUMENT;
    if (length == 0)
        return DISK_OK;
    i32 found = VmdkFindExtent(disk, (u32)(offset / 512));
    if (found < 0)
        return DISK_ERR_ARGUMENT;
    u32 index = (u32)found;
    // position is a byte offset inside the found extent; offset 51712 in an extent starting at
    // sector 100 gives 512.
    u64 position = offset - (u64)ExtentFirstSector(disk, index) * 512;
    while (length != 0 && index < disk->extentCount) {
        // Each piece is the rest of the extent or the rest of the request, whichever is smaller;
        // 1024 bytes starting 512 bytes before an extent's end split into 512 and 512.
        u64 left = (u64)ExtentSectors(disk, index) * 512 - position;
        u32 piece = left < length ? (u32)left : length;
        if (piece != 0) {
            int result = transfer(disk, index, position, piece, data);
            if (result != DISK_OK)
                return result;
        }
        data += piece;
        length -= piece;
        index += 1;
        position = 0;
    }
    // Bytes still left after the last extent give DISK_ERR_ARGUMENT.
    return length == 0 ? DISK_OK : DISK_ERR_ARGUMENT;
}

} // namespace

int VmdkRead(VMDK_DISK* disk, u64 offset, u32 length, void* out)
{
    return Transfer(disk, offset, length, static_cast<u8*>(out), ReadPiece);
}

int VmdkWrite(VMDK_DISK* disk, u64 offset, u32 length, const void* data)
{
    // A new grain takes the parent's sectors around the written piece; without the parent
    // it would take zeros, which hide the parent's data once the parent is back.
    if (!disk->flat && disk->parentMissing)
        return DISK_ERR_ARGUMENT;
    return Transfer(disk, offset, length, static_cast<u8*>(const_cast<void*>(data)), WritePiece);
}

namespace {

struct SECTOR_QUERY {
    const VOLUME_LIST* volumes;
    IMAGE_PROGRESS_FUNCTION progress;
    void* progressContext;
    bool allocation;   // ask for unallocated grains instead of unused sectors
};

int QueryPiece(VMDK_DISK* disk, u32 index, u32 first, u32 count, const SECTOR_QUERY* query,
               u8* answer)
{
    // Allocation queries go straight to the sparse extents; VmdkIsRangeUnallocated turns flat
    // disks away before reaching here.
    if (query->allocation)
        return VmdkSparseIsRangeUnallocated(&disk->sparseExtents[index], first, count, answer);
    if (disk->flat)
        return VmdkFlatExtentIsRangeUnused(&disk->flatExtents[index], query->volumes, first,
                                           count, answer);
    return VmdkSparseIsRangeUnused(&disk->sparseExtents[index], query->volumes, first, count,
                                   answer, query->progress, query->progressContext);
}

// Splits the sector range at extent borders; the first piece answering 0 answers for all.
int QueryRange(VMDK_DISK* disk, u32 firstSector, u32 count, const SECTOR_QUERY* query,
               u8* answer)
{
    *answer = 1;
    // The bound is checked by subtraction, so firstSector + count cannot overflow; count 0 at
    // totalSectors is allowed.
    if (firstSector > disk->geometry.totalSectors ||
        count > disk->geometry.totalSectors - firstSector)
        return DISK_ERR_ARGUMENT;
    if (count == 0)
        return DISK_OK;
    u32 index = (u32)VmdkFindExtent(disk, firstSector);
    u32 position = firstSector - ExtentFirstSector(disk, index);
    while (count != 0 && index < disk->extentCount) {
        u32 left = ExtentSectors(disk, index) - position;
        u32 piece = left < count ? left : count;
        if (piece != 0) {
            int result = QueryPiece(disk, index, position, piece, query, answer);
            // The walk stops at the first piece that fails or answers 0, and that answer stands
            // for the whole range.
            if (result != DISK_OK || !*answer)
                return result;
        }
        count -= piece;
        index += 1;
        position = 0;
    }
    return DISK_OK;
}

} // namespace

int VmdkIsRangeUnused(VMDK_DISK* disk, const VOLUME_LIST* volumes, u32 firstSector, u32 count,
                      u8* unused, IMAGE_PROGRESS_FUNCTION progress, void* progressContext)
{
    SECTOR_QUERY query = {volumes, progress, progressContext, false};
    return QueryRange(disk, firstSector, count, &query, unused);
}

int VmdkIsRangeUnallocated(VMDK_DISK* disk, const VOLUME_LIST* volumes, u32 firstSector,
                           u32 count, u8* hole)
{
    // A flat disk has no grains, so hole is 0 and the call gives DISK_ERR_ARGUMENT.
    if (disk->flat) {
        *hole = 0;
        return DISK_ERR_ARGUMENT;
    }
    SECTOR_QUERY query = {volumes, NULL, NULL, true};
    return QueryRange(disk, firstSector, count, &query, hole);
}

bool VmdkIsSelfContained(const VMDK_DISK* disk)
{
    // Flat disks and disks whose parent link found no parent are not self-contained.
    return !disk->parentMissing && !disk->flat;
}

bool VmdkHasParent(const VMDK_DISK* disk)
{
    // Follows the descriptor's link, so this is true even when parentMissing is set.
    return disk->descriptor.hasParent != 0;
}
