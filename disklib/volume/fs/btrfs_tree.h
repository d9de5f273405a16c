// Access to btrfs B-trees by logical address: key search and a walk over every item.
#ifndef DISKLIB_VOLUME_FS_BTRFS_TREE_H
#define DISKLIB_VOLUME_FS_BTRFS_TREE_H

#include "disklib/base/record_array.h"
#include "disklib/volume/fs/btrfs_format.h"

// Receives one item: its key and data (size bytes, inside its leaf). A non-zero answer
// ends the walk with that code.
typedef int (*BTRFS_COLLECTOR)(const BTRFS_KEY* key, const u8* data, u32 size, void* context);

struct BTRFS_TREE {
    const RECORD_ARRAY* map;   // the chunk mapping the tree is read through
    u32 nodeSize;
    u8* buffers;               // one node per level: BTRFS_MAX_LEVEL x nodeSize
};

enum {
    BTRFS_SEARCH_NOT_FOUND = 0,
    BTRFS_SEARCH_EXACT = 1,
    BTRFS_SEARCH_PRECEDES = 2   // the found item is the last one below the key
};

int BtrfsTreeInit(BTRFS_TREE* tree, const RECORD_ARRAY* map, u32 nodeSize);
void BtrfsTreeDestroy(BTRFS_TREE* tree);
// Descends from root to the last item whose key is not above key. On an answer other than
// not found, *item is that item and *data points at its data.
int BtrfsTreeSearch(BTRFS_TREE* tree, u64 root, const BTRFS_KEY* key, int* answer,
                    BTRFS_ITEM* item, const u8** data);
// Calls the collector for every item in key order. Children must sit one level below their
// parent and keys must rise strictly from item to item, so a tree whose pointers loop or
// are shared ends with DISK_ERR_STRUCTURE instead of running on.
int BtrfsTreeWalk(BTRFS_TREE* tree, u64 root, BTRFS_COLLECTOR collector, void* context);

#endif
