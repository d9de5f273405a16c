// Node access and key search in the extents-overflow B-tree of an HFS+ volume.
#ifndef DISKLIB_VOLUME_FS_HFSPLUS_BTREE_H
#define DISKLIB_VOLUME_FS_HFSPLUS_BTREE_H

#include "disklib/base/types.h"
#include "disklib/volume/fs/hfsplus_reader.h"

// Deepest descent accepted; real trees stay far below it, so a deeper one is a cycle.
enum { HFSPLUS_MAX_TREE_DEPTH = 16 };

// The open tree: its checked header and a buffer for one node.
struct HFSPLUS_BTREE {
    HFSPLUS_BTREE_HEADER header;
    u8* node;
};

enum {
    HFSPLUS_FIND_NOT_FOUND = 0,
    HFSPLUS_FIND_EXACT = 1,
    HFSPLUS_FIND_AFTER = 2     // the key falls after record `record`
};

struct HFSPLUS_FIND_RESULT {
    int answer;
    u32 node;
    u32 record;
};

// Reads and checks node 0 and its header record, then allocates the node buffer.
int HfsPlusBTreeOpen(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree);
void HfsPlusBTreeClose(HFSPLUS_BTREE* tree);
// Reads node nodeNumber into tree->node; its record-offset table must fit the node.
int HfsPlusBTreeReadNode(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree,
                         u32 nodeNumber, HFSPLUS_NODE_DESCRIPTOR* descriptor);
// Offset of record index in the node buffer, checked so that `needed` bytes from it stay
// between the descriptor and the offset table.
int HfsPlusBTreeRecordAt(const HFSPLUS_BTREE* tree, const HFSPLUS_NODE_DESCRIPTOR* descriptor,
                         u32 index, u32 needed, u32* offset);
// Orders search against a record key (fileID, forkType, startBlock, unsigned): *order < 0
// when search is below it. A record key whose keyLength is not 10 is DISK_ERR_FORMAT.
int HfsPlusCompareExtentKeys(const HFSPLUS_EXTENT_KEY* search, const HFSPLUS_EXTENT_KEY* record,
                             int* order);
// Descent from the root to the leaf record that matches key or precedes it.
int HfsPlusBTreeFind(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree,
                     const HFSPLUS_EXTENT_KEY* key, HFSPLUS_FIND_RESULT* result);

#endif
