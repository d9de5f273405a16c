/*
 * Clears from the volume's block map every extent that one allocation group's by-block-number
 * free-space B+tree lists, walking the tree depth first from its root. WalkBlock reads each block
 * through ReadTreeBlock, which bounds it to the group and marks it visited, then checks magic and
 * level and either recurses one level down or hands a leaf to ClearLeafRecords. The caller
 * supplies visited all clear and a buffer of one block per level.
 */
#include "disklib/volume/fs/xfs_free_space_tree.h"

#include <cstring>

#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/volume/fs/fs_volume_read.h"
#include "disklib/volume/fs/xfs_format.h"

void XfsClearBitRange(u8* map, u64 first, u64 count)
{
    u64 bit = first;
    u64 end = first + count;
    // Clears single bits up to a byte boundary, whole bytes by memset, then the tail; first 5,
    // count 20 clears bits 5..7, bytes 1..2 (bits 8..23), then bit 24.
    for (; bit < end && bit % 8 != 0; bit++)
        BitSet((u32)bit, map, false);
    if (end - bit >= 8) {
        u64 bytes = (end - bit) / 8;
        memset(map + bit / 8, 0, (size_t)bytes);
        bit += bytes * 8;
    }
    for (; bit < end; bit++)
        BitSet((u32)bit, map, false);
}

// The group's header sectors (superblock, AGF, AGI, free list) are never free space.
static u32 FirstFreeableBlock(const XFS_GROUP_WALK* walk)
{
    // Rounds up: 512-byte blocks give 4 (blocks 0..3 hold the headers), 4096-byte blocks give 1.
    return (XFS_GROUP_HEADER_BYTES + walk->blockSize - 1) / walk->blockSize;
}

static int ClearLeafRecords(XFS_GROUP_WALK* walk, const u8* block, u32 numrecs)
{
    if (numrecs > (walk->blockSize - XFS_BTREE_HEADER_SIZE) / XFS_BTREE_RECORD_SIZE)
        return DISK_ERR_STRUCTURE;
    for (u32 i = 0; i < numrecs; i++) {
        const u8* record = block + XFS_BTREE_HEADER_SIZE + XFS_BTREE_RECORD_SIZE * i;
        u32 start = LoadBe32(record);
        u32 count = LoadBe32(record + 4);
        // An extent outside the group, or over its headers, is damage: clearing it would
        // report sectors the file system needs as free.
        if (count == 0 || start < FirstFreeableBlock(walk) ||
            (u64)start + count > walk->groupBlocks)
            return DISK_ERR_STRUCTURE;
        XfsClearBitRange(walk->blockMap, walk->groupFirstBlock + start, count);
    }
    return DISK_OK;
}

static int ReadTreeBlock(XFS_GROUP_WALK* walk, u32 blockNumber, u8* block)
{
    if (blockNumber == 0 || blockNumber >= walk->groupBlocks)
        return DISK_ERR_STRUCTURE;
    // The block is marked before it is read, so a pointer cycle or a block shared by two parents
    // fails on its second visit.
    if (BitTest(blockNumber, walk->visited))
        return DISK_ERR_STRUCTURE;
    BitSet(blockNumber, walk->visited, true);
    u64 offset = walk->groupByteOffset + (u64)blockNumber * walk->blockSize;
    return FsVolumeRead(walk->disk, walk->volumeFirstSector, walk->volumeSectorCount, offset,
                        walk->blockSize, block);
}

static int WalkBlock(XFS_GROUP_WALK* walk, u32 blockNumber, u32 level)
{
    if (level >= XFS_MAX_BTREE_LEVELS)
        return DISK_ERR_STRUCTURE;
    u8* block = walk->buffer + (size_t)level * walk->blockSize;
    int result = ReadTreeBlock(walk, blockNumber, block);
    if (result != DISK_OK)
        return result;
    XFS_BTREE_HEADER header;
    XfsDecodeBTreeHeader(block, &header);
    if (header.magic != XFS_BNO_BTREE_MAGIC || header.level != level)
        return DISK_ERR_STRUCTURE;
    if (level == 0)
        return ClearLeafRecords(walk, block, header.numrecs);
    // The key area is sized for the most records that fit, not for numrecs: 4096-byte blocks give
    // (4096 - 16) / 12 = 340, so pointers start at byte 16 + 8 * 340 = 2736.
    u32 maxRecords =
        (walk->blockSize - XFS_BTREE_HEADER_SIZE) / (XFS_BTREE_KEY_SIZE + XFS_BTREE_POINTER_SIZE);
    if (header.numrecs == 0 || header.numrecs > maxRecords)
        return DISK_ERR_STRUCTURE;
    const u8* pointers = block + XFS_BTREE_HEADER_SIZE + XFS_BTREE_KEY_SIZE * maxRecords;
    for (u32 i = 0; i < header.numrecs; i++) {
        // The child's walk reuses the buffers of the levels below this one only.
        result = WalkBlock(walk, LoadBe32(pointers + XFS_BTREE_POINTER_SIZE * i), level - 1);
        if (result != DISK_OK)
            return result;
    }
    return DISK_OK;
}

int XfsClearFreeExtents(XFS_GROUP_WALK* walk, u32 root, u32 rootLevel)
{
    return WalkBlock(walk, root, rootLevel);
}
