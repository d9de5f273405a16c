// Walk of one allocation group's free-space B+tree indexed by block number.
#ifndef DISKLIB_VOLUME_FS_XFS_FREE_SPACE_TREE_H
#define DISKLIB_VOLUME_FS_XFS_FREE_SPACE_TREE_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

// Deepest tree accepted; far above what any group needs.
enum { XFS_MAX_BTREE_LEVELS = 16 };

// One group as the walk sees it.
struct XFS_GROUP_WALK {
    DISK_HANDLE* disk;
    u32 volumeFirstSector;
    u32 volumeSectorCount;
    u64 groupByteOffset;   // from the volume's start
    u64 groupFirstBlock;   // volume block number of the group's block 0
    u32 groupBlocks;       // blocks of this group
    u32 blockSize;
    u8* blockMap;          // the volume's block map: free extents are cleared in it
    u8* visited;           // one bit per group block, all clear before the walk
    u8* buffer;            // one block per tree level: XFS_MAX_BTREE_LEVELS x blockSize
};

// Clears the free extents of the tree whose root is block root at level rootLevel. Every
// tree block is visited once at most and every child lies one level below its parent, so a
// damaged tree whose pointers loop or cross ends with DISK_ERR_STRUCTURE.
int XfsClearFreeExtents(XFS_GROUP_WALK* walk, u32 root, u32 rootLevel);

// Clears bits first .. first + count - 1 of a least-significant-bit-first map.
void XfsClearBitRange(u8* map, u64 first, u64 count);

#endif
