/*
 * Opens the extents-overflow B-tree by checking its header node, then reads one node at a time
 * into a single buffer owned by the tree, and finds records through the offset table at the end of
 * each node. HfsPlusBTreeOpen must succeed before any other call, since it fixes nodeSize,
 * totalNodes and the buffer. Each HfsPlusBTreeReadNode overwrites that buffer, so record offsets
 * are valid only for the node read last. All tree bytes are read through the extents file's own
 * extents held by the reader, and every node number and record offset is range-checked before it
 * is used.
 */
#include "disklib/volume/fs/hfsplus_btree.h"

#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"

static bool IsValidNodeSize(u32 nodeSize)
{
    // Accepts a power of two from 512 to 32768: x & (x - 1) clears the lowest set bit, so it is 0
    // only for powers of two. For example, 4096 passes and 6144 fails.
    return nodeSize >= 512 && nodeSize <= 32768 && (nodeSize & (nodeSize - 1)) == 0;
}

static int ReadTreeBytes(HFSPLUS_READER* reader, DISK_HANDLE* disk, u64 offset, u32 length,
                         void* buffer)
{
    // Offsets here are relative to the tree file; HfsPlusReadFork maps them through the file's
    // extents to blocks of the volume.
    return HfsPlusReadFork(reader, disk, reader->extentsFileExtents,
                           reader->extentsFileExtentCount, offset, length, buffer);
}

int HfsPlusBTreeOpen(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree)
{
    u8 bytes[HFSPLUS_NODE_DESCRIPTOR_SIZE + HFSPLUS_BTREE_HEADER_SIZE];
    // Set before any early return, so that HfsPlusBTreeClose never sees a pointer left
    // uninitialized by a failed open.
    tree->node = NULL;
    if (reader->extentsFileExtentCount == 0)
        return DISK_ERR_ARGUMENT;   // nothing of the file can be read
    // Node 0 begins with the node descriptor, followed directly by the header record. Only those
    // bytes are read, because nodeSize is not known yet.
    int result = ReadTreeBytes(reader, disk, 0, sizeof bytes, bytes);
    if (result != DISK_OK)
        return result;
    HFSPLUS_NODE_DESCRIPTOR descriptor;
    HfsPlusDecodeNodeDescriptor(bytes, &descriptor);
    // Node 0 must be a header node with no backward link and exactly three records.
    if (descriptor.bLink != 0 || descriptor.kind != HFSPLUS_NODE_HEADER ||
        descriptor.numRecords != 3)
        return DISK_ERR_FORMAT;
    HFSPLUS_BTREE_HEADER* header = &tree->header;
    HfsPlusDecodeBTreeHeader(bytes + HFSPLUS_NODE_DESCRIPTOR_SIZE, header);
    if (header->rootNode == 0 || header->leafRecords == 0 || header->firstLeafNode == 0 ||
        header->lastLeafNode == 0 || header->totalNodes == 0)
        return DISK_ERR_FORMAT;
    if (!IsValidNodeSize(header->nodeSize) || header->maxKeyLength > HFSPLUS_MAX_KEY_LENGTH)
        return DISK_ERR_FORMAT;
    // Every node number used later is below totalNodes, so this bounds every walk by the
    // file's real size rather than by whatever the header claims.
    const HFSPLUS_EXTENT* last = &reader->extentsFileExtents[reader->extentsFileExtentCount - 1];
    u64 fileBytes = ((u64)last->firstFileBlock + last->blockCount) * reader->blockSize;
    // Example: the last extent ends at file block 64 and blockSize is 4096, so the file holds
    // 262144 bytes. With nodeSize 4096 at most 64 nodes fit, so totalNodes 65 is rejected.
    if (header->totalNodes > fileBytes / header->nodeSize || header->rootNode >= header->totalNodes)
        return DISK_ERR_FORMAT;
    // This one buffer of nodeSize bytes is reused by every later node read.
    tree->node = static_cast<u8*>(MemAlloc(header->nodeSize));
    return tree->node == NULL ? DISK_ERR_NO_MEMORY : DISK_OK;
}

void HfsPlusBTreeClose(HFSPLUS_BTREE* tree)
{
    MemFree(tree->node);
    tree->node = NULL;
}

int HfsPlusBTreeReadNode(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree,
                         u32 nodeNumber, HFSPLUS_NODE_DESCRIPTOR* descriptor)
{
    u32 nodeSize = tree->header.nodeSize;
    if (nodeNumber >= tree->header.totalNodes)
        return DISK_ERR_FORMAT;
    // Node n lies at n * nodeSize in the tree file. The totalNodes bound set at open keeps this
    // offset inside the file's extents.
    int result = ReadTreeBytes(reader, disk, (u64)nodeNumber * nodeSize, nodeSize, tree->node);
    if (result != DISK_OK)
        return result;
    HfsPlusDecodeNodeDescriptor(tree->node, descriptor);
    // The offset table holds one 2-byte entry per record at the end of the node, and it must not
    // reach back into the descriptor.
    if (HFSPLUS_NODE_DESCRIPTOR_SIZE + 2u * descriptor->numRecords > nodeSize)
        return DISK_ERR_FORMAT;
    return DISK_OK;
}

int HfsPlusBTreeRecordAt(const HFSPLUS_BTREE* tree, const HFSPLUS_NODE_DESCRIPTOR* descriptor,
                         u32 index, u32 needed, u32* offset)
{
    u32 nodeSize = tree->header.nodeSize;
    // The entry for record index sits 2 * index bytes before the last two bytes of the node, so
    // record 0's offset is the node's final u16. With nodeSize 4096 and 3 records, tableStart is
    // 4090 and record 0's offset is read from bytes 4094-4095.
    u32 tableStart = nodeSize - 2u * descriptor->numRecords;
    u32 at = LoadBe16(tree->node + nodeSize - 2 - 2 * index);
    // The record must start after the descriptor, and its needed bytes must end before the offset
    // table. Comparing needed with tableStart - at, rather than at + needed with tableStart, keeps
    // the sum from overflowing.
    if (at < HFSPLUS_NODE_DESCRIPTOR_SIZE || at > tableStart || needed > tableStart - at)
        return DISK_ERR_FORMAT;
    *offset = at;
    return DISK_OK;
}

int HfsPlusCompareExtentKeys(const HFSPLUS_EXTENT_KEY* search, const HFSPLUS_EXTENT_KEY* record,
                             int* order)
{
    if (record->keyLength != HFSPLUS_EXTENT_KEY_LENGTH)
        return DISK_ERR_FORMAT;
    // Keys are ordered by fileId, then forkType, then startBlock, each compared as an unsigned
    // value.
    if (search->fileId != record->fileId)
        *order = search->fileId < record->fileId ? -1 : 1;
    else if (search->forkType != record->forkType)
        *order = search->forkType < record->forkType ? -1 : 1;
    else if (search->startBlock != record->startBlock)
        *order = search->startBlock < record->startBlock ? -1 : 1;
    else
        *order = 0;
    return DISK_OK;
}

// Reads the key of record index; its keyLength must not exceed the tree's maxKeyLength.
static int ReadRecordKey(const HFSPLUS_BTREE* tree, const HFSPLUS_NODE_DESCRIPTOR* descriptor,
                         u32 index, HFSPLUS_EXTENT_KEY* key, u32* offset)
{
    // The first check covers only the 2-byte keyLength, so that it can be read before the full key
    // is known to fit.
    int result = HfsPlusBTreeRecordAt(tree, descriptor, index, 2, offset);
    if (result != DISK_OK)
        return result;
    u16 keyLength = LoadBe16(tree->node + *offset);
    if (keyLength > tree->header.maxKeyLength)
        return DISK_ERR_FORMAT;
    if (keyLength != HFSPLUS_EXTENT_KEY_LENGTH)
        return DISK_ERR_FORMAT;
    // A second check for the full key size keeps the decode inside the record area.
    result = HfsPlusBTreeRecordAt(tree, descriptor, index, HFSPLUS_EXTENT_KEY_SIZE, offset);
    if (result != DISK_OK)
        return result;
    HfsPlusDecodeExtentKey(tree->node + *offset, key);
    return DISK_OK;
}

// Index of the last record whose key is not above key; *count 0 when record 0 is above it,
// *exact when that record equals the key.
static int FindLastNotAbove(const HFSPLUS_BTREE* tree, const HFSPLUS_NODE_DESCRIPTOR* descriptor,
                            const HFSPLUS_EXTENT_KEY* key, u32* count, bool* exact)
{
    *count = 0;
    *exact = false;
    // A linear scan that relies on the records being sorted. Example: for startBlocks 0, 100 and
    // 200 and a search for 150, the result is *count 2 and *exact false, so record 1 is the one to
    // use.
    for (u32 i = 0; i < descriptor->numRecords; i++) {
        HFSPLUS_EXTENT_KEY recordKey;
        u32 offset;
        int order;
        int result = ReadRecordKey(tree, descriptor, i, &recordKey, &offset);
        if (result == DISK_OK)
            result = HfsPlusCompareExtentKeys(key, &recordKey, &order);
        if (result != DISK_OK)
            return result;
        if (order < 0)
            break;
        *count = i + 1;
        *exact = order == 0;
        if (*exact)
            break;
    }
    return DISK_OK;
}

int HfsPlusBTreeFind(HFSPLUS_READER* reader, DISK_HANDLE* disk, HFSPLUS_BTREE* tree,
                     const HFSPLUS_EXTENT_KEY* key, HFSPLUS_FIND_RESULT* result)
{
    u32 nodeNumber = tree->header.rootNode;
    result->answer = HFSPLUS_FIND_NOT_FOUND;
    // Each pass descends one level. If no leaf is reached within HFSPLUS_MAX_TREE_DEPTH levels,
    // the loop ends in DISK_ERR_FORMAT.
    for (u32 depth = 0; depth < HFSPLUS_MAX_TREE_DEPTH; depth++) {
        HFSPLUS_NODE_DESCRIPTOR descriptor;
        int code = HfsPlusBTreeReadNode(reader, disk, tree, nodeNumber, &descriptor);
        if (code != DISK_OK)
            return code;
        if (descriptor.kind != HFSPLUS_NODE_LEAF && descriptor.kind != HFSPLUS_NODE_INDEX)
            return DISK_ERR_FORMAT;
        // An empty node leaves the answer at HFSPLUS_FIND_NOT_FOUND.
        if (descriptor.numRecords == 0)
            return DISK_OK;
        u32 notAbove;
        bool exact;
        code = FindLastNotAbove(tree, &descriptor, key, &notAbove, &exact);
        if (code != DISK_OK)
            return code;
        // The key is below every record of this node, so no record precedes it and the answer
        // stays HFSPLUS_FIND_NOT_FOUND.
        if (notAbove == 0)
            return DISK_OK;
        if (descriptor.kind == HFSPLUS_NODE_LEAF) {
            // Record notAbove - 1 is either the match or the last record below the key.
            // HFSPLUS_FIND_AFTER is given only when a later record exists in the same leaf.
            if (exact)
                result->answer = HFSPLUS_FIND_EXACT;
            else if (notAbove < descriptor.numRecords)
                result->answer = HFSPLUS_FIND_AFTER;
            else
                return DISK_OK;   // above every record of the leaf
            result->node = nodeNumber;
            result->record = notAbove - 1;
            return DISK_OK;
        }
        // Index record: key, then the u32 number of the child node.
        u32 offset;
        // Follows the index record with the greatest key not above the search key. Its key plus
        // the 4-byte child number must fit the record area.
        code = HfsPlusBTreeRecordAt(tree, &descriptor, notAbove - 1, HFSPLUS_EXTENT_KEY_SIZE + 4,
                                    &offset);
        if (code != DISK_OK)
            return code;
        // The child number is checked against totalNodes by the next HfsPlusBTreeReadNode.
        nodeNumber = LoadBe32(tree->node + offset + HFSPLUS_EXTENT_KEY_SIZE);
    }
    return DISK_ERR_FORMAT;
}
