/*
 * Collects the extents of a fork that its fork data does not cover. It opens the extents-overflow
 * B-tree, finds the record whose key starts exactly at the first missing fork block, and then
 * reads consecutive records along the leaf chain. The search key also serves as the expected key
 * of each next record: after every record its startBlock moves to the number of blocks found so
 * far, so records must follow one another without gaps or overlaps. The tree is opened and closed
 * within each call.
 */
#include "disklib/volume/fs/hfsplus_extents_overflow.h"

#include "disklib/volume/fs/hfsplus_btree.h"

static bool SameExtentKey(const HFSPLUS_EXTENT_KEY* a, const HFSPLUS_EXTENT_KEY* b)
{
    // keyLength is compared too, so a record key of any other length does not match.
    return a->keyLength == b->keyLength && a->forkType == b->forkType && a->fileId == b->fileId &&
           a->startBlock == b->startBlock;
}

// Walks the leaf chain from the matched record. Each step visits a node, and no walk
// visits more nodes than the tree holds, so a chain whose links loop ends with an error.
static int WalkLeafChain(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree,
                         const HFSPLUS_FIND_RESULT* start, HFSPLUS_EXTENT_KEY* key,
                         u32 totalBlocks, RECORD_ARRAY* extents, u64* found)
{
    u32 nodeNumber = start->node;
    u32 record = start->record;
    for (u32 walked = 0;; walked++) {
        if (walked >= tree->header.totalNodes)
            return DISK_ERR_FORMAT;
        HFSPLUS_NODE_DESCRIPTOR descriptor;
        int result = HfsPlusBTreeReadNode(reader, disk, tree, nodeNumber, &descriptor);
        if (result != DISK_OK)
            return result;
        if (descriptor.kind != HFSPLUS_NODE_LEAF)
            return DISK_ERR_FORMAT;
        for (; record < descriptor.numRecords; record++) {
            u32 offset;
            result = HfsPlusBTreeRecordAt(tree, &descriptor, record,
                                          HFSPLUS_EXTENT_KEY_SIZE + HFSPLUS_EXTENT_RECORD_SIZE,
                                          &offset);
            if (result != DISK_OK)
                return result;
            HFSPLUS_EXTENT_KEY recordKey;
            HfsPlusDecodeExtentKey(tree->node + offset, &recordKey);
            // A record for another file or fork, or one that starts at a different fork block,
            // breaks the expected sequence.
            if (!SameExtentKey(&recordKey, key))
                return DISK_ERR_FORMAT;
            HFSPLUS_EXTENT_DESCRIPTOR descriptors[8];
            HfsPlusDecodeExtentRecord(tree->node + offset + HFSPLUS_EXTENT_KEY_SIZE, descriptors);
            result = HfsPlusAppendExtents(reader, descriptors, extents, found);
            if (result != DISK_OK)
                return result;
            // Example: totalBlocks is 100 and the fork data supplied 40. An overflow record of 60
            // blocks reaches 100 and returns; one of 70 reaches 110 and fails.
            if (*found > totalBlocks)
                return DISK_ERR_FORMAT;
            if (*found == totalBlocks)
                return DISK_OK;
            // The next record must begin at this fork block. The cast keeps all bits because
            // HfsPlusAppendExtents keeps *found within UINT32_MAX.
            key->startBlock = (u32)*found;
        }
        // A chain that ends early leaves the fork short; the caller sees it by the count.
        if (descriptor.fLink == 0)
            return DISK_OK;
        nodeNumber = descriptor.fLink;
        record = 0;
    }
}

int HfsPlusCollectOverflowExtents(HFSPLUS_READER* reader, DISK_HANDLE* disk, u32 fileId,
                                  u32 totalBlocks, RECORD_ARRAY* extents, u64* found)
{
    HFSPLUS_BTREE tree;
    int result = HfsPlusBTreeOpen(reader, disk, &tree);
    if (result != DISK_OK) {
        HfsPlusBTreeClose(&tree);
        return result;
    }
    // The search key is the data fork (forkType 0) of fileId, at the first fork block not found
    // yet.
    HFSPLUS_EXTENT_KEY key = {HFSPLUS_EXTENT_KEY_LENGTH, 0, 0, fileId, (u32)*found};
    HFSPLUS_FIND_RESULT match;
    result = HfsPlusBTreeFind(reader, disk, &tree, &key, &match);
    // Only a record that starts exactly at *found can continue the fork; a record that merely
    // precedes the key is refused.
    if (result == DISK_OK && match.answer != HFSPLUS_FIND_EXACT)
        result = DISK_ERR_FORMAT;
    if (result == DISK_OK)
        result = WalkLeafChain(reader, disk, &tree, &match, &key, totalBlocks, extents, found);
    HfsPlusBTreeClose(&tree);
    return result;
}
