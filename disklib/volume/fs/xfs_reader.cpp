/*
 * Opens an XFS volume into a block bitmap where a set bit means used, then answers from it which
 * sectors are used. XfsOpen checks the primary superblock and requires a clean internal log.
 * BuildBlockMap then starts with every block set and, for each allocation group, reads its headers
 * and clears the extents its free-space tree lists. XFS_OPEN_STATE carries the volume and scratch
 * buffers through these steps; only the bitmap passes to the reader, and on failure it is freed
 * and the reader is left initialized.
 */
#include "disklib/volume/fs/xfs_reader.h"

#include <cstring>

#include "disklib/base/bitmap.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fs_volume_read.h"
#include "disklib/volume/fs/xfs_format.h"
#include "disklib/volume/fs/xfs_free_space_tree.h"
#include "disklib/volume/fs/xfs_log.h"

XFS_READER* XfsReaderAlloc()
{
    return static_cast<XFS_READER*>(MemAlloc(sizeof(XFS_READER)));
}

void XfsReaderInit(XFS_READER* reader)
{
    reader->firstSector = 0;
    reader->sectorsPerBlock = 0;
    reader->blockCount = 0;
    reader->bitmap = NULL;
}

void XfsReaderDestroy(XFS_READER* reader)
{
    MemFree(reader->bitmap);
    XfsReaderInit(reader);
}

// Sizes that the rest of the open relies on; anything else is damage or a layout this
// reader does not know, and the volume is then copied whole.
static bool IsUsableGeometry(const XFS_SUPERBLOCK* sb, u32 sectorCount)
{
    u32 blockSize = sb->blocksize;
    // A power of two from 512 to 65536 also makes blocksize >> 9 a whole number of sectors per
    // block.
    if (blockSize < 512 || blockSize > 65536 || (blockSize & (blockSize - 1)) != 0)
        return false;
    if (sb->inprogress != 0)
        return false;   // mkfs never finished
    // A 1,000,000-sector partition holds 512,000,000 bytes, so with 4096-byte blocks dblocks may
    // be at most 125,000.
    if (sb->dblocks > ((u64)sectorCount * 512) / blockSize)
        return false;   // the volume does not fit its partition
    if (sb->agcount == 0)
        return true;    // no groups: every block stays used
    // Each group must hold its 2048 header bytes, which the free-space walk treats as never free.
    if ((u64)sb->agblocks * blockSize < XFS_GROUP_HEADER_BYTES)
        return false;
    // Every group must start inside the volume.
    return (u64)(sb->agcount - 1) * sb->agblocks < sb->dblocks;
}

struct XFS_OPEN_STATE {
    DISK_HANDLE* disk;
    u32 firstSector;
    u32 sectorCount;
    XFS_SUPERBLOCK sb;
    u8* bitmap;
    u8* visited;
    u8* buffer;
};

static int ReadGroupHeaders(XFS_OPEN_STATE* state, u64 groupOffset, XFS_AGF* agf)
{
    u8 bytes[XFS_AGFL_SIZE];
    int result = FsVolumeRead(state->disk, state->firstSector, state->sectorCount, groupOffset,
                              XFS_SUPERBLOCK_SIZE, bytes);
    if (result != DISK_OK)
        return result;
    XFS_SUPERBLOCK groupSb;
    XfsDecodeSuperblock(bytes, &groupSb);
    if (groupSb.magicnum != XFS_SUPERBLOCK_MAGIC)
        return DISK_ERR_STRUCTURE;
    result = FsVolumeRead(state->disk, state->firstSector, state->sectorCount,
                          groupOffset + XFS_AGF_OFFSET, XFS_AGF_SIZE, bytes);
    if (result != DISK_OK)
        return result;
    XfsDecodeAgf(bytes, agf);
    if (agf->magicnum != XFS_AGF_MAGIC)
        return DISK_ERR_STRUCTURE;
    // The free list sector must be readable; its blocks stay used, so nothing else is needed.
    return FsVolumeRead(state->disk, state->firstSector, state->sectorCount,
                        groupOffset + XFS_AGFL_OFFSET, XFS_AGFL_SIZE, bytes);
}

static int ClearGroupFreeSpace(XFS_OPEN_STATE* state, u32 group)
{
    const XFS_SUPERBLOCK* sb = &state->sb;
    u64 groupFirstBlock = (u64)sb->agblocks * group;
    u64 remaining = sb->dblocks - groupFirstBlock;
    // The last group may be short: with dblocks 250 and agblocks 100, group 2 starts at block 200
    // and gets 50 blocks.
    u32 groupBlocks = remaining < sb->agblocks ? (u32)remaining : sb->agblocks;
    u64 groupOffset = groupFirstBlock * sb->blocksize;
    XFS_AGF agf;
    int result = ReadGroupHeaders(state, groupOffset, &agf);
    if (result != DISK_OK)
        return result;
    // A header of another group, or one that disagrees on the size, belongs to a layout
    // other than the superblock's.
    if (agf.seqno != group || agf.length != groupBlocks)
        return DISK_ERR_STRUCTURE;
    if (agf.levels[0] == 0 || agf.levels[0] > XFS_MAX_BTREE_LEVELS)
        return DISK_ERR_STRUCTURE;
    // Only the bytes covering this group's blocks are cleared, since the walk's block numbers stay
    // below groupBlocks.
    memset(state->visited, 0, ((size_t)groupBlocks + 7) / 8);
    XFS_GROUP_WALK walk = {state->disk, state->firstSector, state->sectorCount, groupOffset,
                           groupFirstBlock, groupBlocks, sb->blocksize, state->bitmap,
                           state->visited, state->buffer};
    // AGF levels count from 1 while tree headers number the leaf level 0, hence the minus one;
    // levels[0] of 0 was rejected above, so this cannot wrap.
    return XfsClearFreeExtents(&walk, agf.roots[0], agf.levels[0] - 1);
}

static int BuildBlockMap(XFS_OPEN_STATE* state)
{
    const XFS_SUPERBLOCK* sb = &state->sb;
    // Both maps are bounded by the partition: dblocks and agblocks fit in it (checked).
    u64 mapBytes = (sb->dblocks + 7) / 8;
    state->bitmap = static_cast<u8*>(MemAlloc((u32)mapBytes));
    if (state->bitmap == NULL)
        return DISK_ERR_NO_MEMORY;
    // Every block starts used, so only space the free-space trees list is ever reported free.
    memset(state->bitmap, 0xFF, (size_t)mapBytes);
    if (sb->agcount == 0)
        return DISK_OK;
    // Sizes the visited map for the largest group, which cannot exceed the whole volume.
    u32 agblocks = sb->agblocks <= sb->dblocks ? sb->agblocks : (u32)sb->dblocks;
    state->visited = static_cast<u8*>(MemAlloc((agblocks + 7) / 8 + 1));
    state->buffer = static_cast<u8*>(MemAllocArray(XFS_MAX_BTREE_LEVELS, sb->blocksize));
    if (state->visited == NULL || state->buffer == NULL)
        return DISK_ERR_NO_MEMORY;
    for (u32 group = 0; group < sb->agcount; group++) {
        int result = ClearGroupFreeSpace(state, group);
        if (result != DISK_OK)
            return result;
    }
    return DISK_OK;
}

int XfsOpen(XFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount)
{
    XFS_OPEN_STATE state;
    memset(&state, 0, sizeof state);
    state.disk = disk;
    state.firstSector = firstSector;
    state.sectorCount = sectorCount;
    u8 bytes[XFS_SUPERBLOCK_SIZE];
    int result = FsVolumeRead(disk, firstSector, sectorCount, 0, sizeof bytes, bytes);
    if (result == DISK_OK) {
        XfsDecodeSuperblock(bytes, &state.sb);
        if (state.sb.magicnum != XFS_SUPERBLOCK_MAGIC || !IsUsableGeometry(&state.sb, sectorCount))
            result = DISK_ERR_STRUCTURE;
    }
    if (result == DISK_OK)
        result = XfsCheckLogClean(disk, firstSector, sectorCount, &state.sb);
    if (result == DISK_OK)
        result = BuildBlockMap(&state);
    // The scratch buffers are freed on success and failure alike; only the bitmap may outlive the
    // open.
    MemFree(state.visited);
    MemFree(state.buffer);
    if (result != DISK_OK) {
        MemFree(state.bitmap);
        XfsReaderInit(reader);
        return result;
    }
    reader->firstSector = firstSector;
    // 4096-byte blocks give 8 sectors per block.
    reader->sectorsPerBlock = state.sb.blocksize >> 9;
    reader->blockCount = (u32)state.sb.dblocks;
    reader->bitmap = state.bitmap;
    return DISK_OK;
}

int XfsGetUsedSectors(XFS_READER* reader, u32 firstSector, u32 count, u8* bits, u32 firstBit)
{
    for (u32 k = 0; k < count; k++) {
        bool used = true;   // not loaded, or past the last block: nothing may be skipped
        if (reader->sectorsPerBlock != 0 && reader->bitmap != NULL) {
            // Sector 17 with 8 sectors per block falls in block 2.
            u64 block = ((u64)firstSector + k) / reader->sectorsPerBlock;
            used = block >= reader->blockCount || BitTest((u32)block, reader->bitmap);
        }
        BitSet(firstBit + k, bits, used);
    }
    return DISK_OK;
}
