/*
 * Builds and reads the extent list of an HFS+ fork. HfsPlusGetForkExtents turns the eight
 * descriptors in the fork data into HFSPLUS_EXTENT records, each tagged with the fork block where
 * it starts, and takes the rest from the extents-overflow tree when the fork data falls short of
 * totalBlocks. HfsPlusReadFork then maps a byte range of the fork to volume blocks through that
 * list. The list is in fork-block order with no gaps, because each record's firstFileBlock is the
 * running total of the blocks before it.
 */
#include "disklib/base/record_array.h"
#include "disklib/base/sort.h"
#include "disklib/volume/fs/fs_volume_read.h"
#include "disklib/volume/fs/hfsplus_extents_overflow.h"
#include "disklib/volume/fs/hfsplus_reader.h"

int HfsPlusAppendExtents(const HFSPLUS_READER* reader, const HFSPLUS_EXTENT_DESCRIPTOR* descriptors,
                         RECORD_ARRAY* extents, u64* found)
{
    for (int i = 0; i < 8; i++) {
        const HFSPLUS_EXTENT_DESCRIPTOR* descriptor = &descriptors[i];
        // Empty descriptors are skipped rather than ending the scan. Example: {500,10}, {0,0},
        // {800,5} give extents (500,10,0) and (800,5,10), and *found becomes 15.
        if (descriptor->blockCount == 0)
            continue;
        // An extent outside the volume's blocks would send reads into other data.
        if ((u64)descriptor->startBlock + descriptor->blockCount > reader->totalBlocks)
            return DISK_ERR_FORMAT;
        // firstFileBlock is a u32, so the running total must stay within that range.
        if (*found + descriptor->blockCount > UINT32_MAX)
            return DISK_ERR_FORMAT;
        HFSPLUS_EXTENT extent = {descriptor->startBlock, descriptor->blockCount, (u32)*found};
        if (!RecordArrayPush(extents, &extent))
            return DISK_ERR_NO_MEMORY;
        *found += descriptor->blockCount;
    }
    return DISK_OK;
}

int HfsPlusGetForkExtents(HFSPLUS_READER* reader, DISK_HANDLE* disk,
                          const HFSPLUS_FORK_DATA* fork, u32 fileId, bool overflowForbidden,
                          RECORD_ARRAY* extents)
{
    u64 found = 0;
    int result = HfsPlusAppendExtents(reader, fork->extents, extents, &found);
    if (result != DISK_OK)
        return result;
    if (found > fork->totalBlocks)
        return DISK_ERR_FORMAT;
    if (found == fork->totalBlocks)
        return DISK_OK;
    // A fork that must be complete in its fork data fails here instead of consulting the tree.
    if (overflowForbidden)
        return DISK_ERR_FORMAT;
    return HfsPlusCollectOverflowExtents(reader, disk, fileId, fork->totalBlocks, extents, &found);
}

static int CompareFirstFileBlock(void* base, u32 index, const void* key, void*)
{
    u32 first = static_cast<const HFSPLUS_EXTENT*>(base)[index].firstFileBlock;
    u64 wanted = *static_cast<const u64*>(key);
    return first < wanted ? -1 : (first > wanted ? 1 : 0);
}

int HfsPlusReadFork(HFSPLUS_READER* reader, DISK_HANDLE* disk, const HFSPLUS_EXTENT* extents,
                    u32 count, u64 offset, u32 length, void* buffer)
{
    if (count == 0)
        return DISK_ERR_ARGUMENT;
    u64 blockSize = reader->blockSize;
    const HFSPLUS_EXTENT* last = &extents[count - 1];
    // The fork's size is the end of its last extent. Example: firstFileBlock 10 plus 5 blocks of
    // 4096 bytes gives 61440.
    u64 forkBytes = ((u64)last->firstFileBlock + last->blockCount) * blockSize;
    // Written as length > forkBytes - offset so that the check cannot overflow.
    if (offset > forkBytes || length > forkBytes - offset)
        return DISK_ERR_ARGUMENT;
    if (length == 0)
        return DISK_OK;
    u64 block = offset / blockSize;
    // Looks up the extent by comparing firstFileBlock with the fork block that holds offset; a
    // negative index is rejected.
    i32 index = BinarySearch(const_cast<HFSPLUS_EXTENT*>(extents), count, &block,
                             CompareFirstFileBlock, NULL);
    if (index < 0)
        return DISK_ERR_ARGUMENT;
    u8* out = static_cast<u8*>(buffer);
    // This is the byte position inside the found extent. Example: offset 40960 with the extents
    // above finds (800,5,10) at position 0, so reading starts at byte 800 * 4096 of the volume.
    u64 position = offset - (u64)extents[index].firstFileBlock * blockSize;
    while (length > 0) {
        if ((u32)index >= count)
            return DISK_ERR_ARGUMENT;
        const HFSPLUS_EXTENT* extent = &extents[index];
        u64 extentBytes = (u64)extent->blockCount * blockSize;
        u64 available = extentBytes - position;
        // Each step reads to the end of the current extent or of the request, whichever comes
        // first. It then continues at the start of the next extent, which holds the following fork
        // blocks.
        u32 step = available < length ? (u32)available : length;
        u64 at = (u64)extent->startBlock * blockSize + position;
        int result = FsVolumeRead(disk, reader->firstSector, reader->sectorCount, at, step, out);
        if (result != DISK_OK)
            return result;
        out += step;
        length -= step;
        position = 0;
        index++;
    }
    return DISK_OK;
}
