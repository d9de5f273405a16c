#include "disklib/volume/fs/btrfs_tree.h"

#include <cstring>

#include "disklib/base/memory.h"
#include "disklib/volume/fs/btrfs_reader.h"

namespace {

struct PATH_ENTRY {
    u64 node;
    u32 nritems;
    u32 slot;
    u32 level;
};

u8* LevelBuffer(BTRFS_TREE* tree, u32 level)
{
    return tree->buffers + (size_t)level * tree->nodeSize;
}

// Reads the node at logical into its level's buffer. expectedLevel < 0 accepts any level
// (the root); otherwise the node must sit exactly there.
int ReadNode(BTRFS_TREE* tree, u64 logical, int expectedLevel, BTRFS_NODE_HEADER* header,
             const u8** node)
{
    // The level is known only after the read, so read into the top buffer first when the
    // caller does not know it; the top level is never a child of another.
    u32 target = expectedLevel < 0 ? BTRFS_MAX_LEVEL - 1 : (u32)expectedLevel;
    u8* buffer = LevelBuffer(tree, target);
    int result = BtrfsReadLogical(tree->map, logical, tree->nodeSize, buffer);
    if (result != DISK_OK)
        return result;
    BtrfsDecodeNodeHeader(buffer, header);
    if (header->bytenr != logical || header->level >= BTRFS_MAX_LEVEL)
        return DISK_ERR_STRUCTURE;
    if (expectedLevel >= 0 && header->level != (u32)expectedLevel)
        return DISK_ERR_STRUCTURE;
    u32 entrySize = header->level == 0 ? BTRFS_ITEM_SIZE : BTRFS_KEY_POINTER_SIZE;
    if (header->nritems > (tree->nodeSize - BTRFS_HEADER_SIZE) / entrySize)
        return DISK_ERR_STRUCTURE;
    if (header->level > 0 && header->nritems == 0)
        return DISK_ERR_STRUCTURE;
    *node = buffer;
    return DISK_OK;
}

// Item slot of a leaf, with its data checked to lie inside the leaf.
int LeafItem(const BTRFS_TREE* tree, const u8* leaf, u32 slot, BTRFS_ITEM* item, const u8** data)
{
    BtrfsDecodeItem(leaf + BTRFS_HEADER_SIZE + BTRFS_ITEM_SIZE * slot, item);
    u32 room = tree->nodeSize - BTRFS_HEADER_SIZE;
    if (item->dataOffset > room || item->dataSize > room - item->dataOffset)
        return DISK_ERR_STRUCTURE;
    *data = leaf + BTRFS_HEADER_SIZE + item->dataOffset;
    return DISK_OK;
}

void KeyPointer(const u8* node, u32 slot, BTRFS_KEY_POINTER* pointer)
{
    BtrfsDecodeKeyPointer(node + BTRFS_HEADER_SIZE + BTRFS_KEY_POINTER_SIZE * slot, pointer);
}

// Goes down from node (already pushed at slot 0, or at its current slot) through key
// pointer slot of each inner node and pointer 0 below, pushing every level, to a leaf.
int DescendToLeaf(BTRFS_TREE* tree, RECORD_ARRAY* path, const u8* node, u32 level)
{
    while (level > 0) {
        PATH_ENTRY* top = static_cast<PATH_ENTRY*>(RecordArrayAt(path, path->count - 1));
        BTRFS_KEY_POINTER pointer;
        KeyPointer(node, top->slot, &pointer);
        BTRFS_NODE_HEADER header;
        int result = ReadNode(tree, pointer.blockptr, (int)level - 1, &header, &node);
        if (result != DISK_OK)
            return result;
        level = header.level;
        PATH_ENTRY entry = {pointer.blockptr, header.nritems, 0, level};
        if (!RecordArrayPush(path, &entry))
            return DISK_ERR_NO_MEMORY;
    }
    return DISK_OK;
}

// Moves the path to the next item; *done when none is left.
int StepToNextItem(BTRFS_TREE* tree, RECORD_ARRAY* path, bool* done)
{
    PATH_ENTRY* top = static_cast<PATH_ENTRY*>(RecordArrayAt(path, path->count - 1));
    if (top->slot + 1 < top->nritems) {
        top->slot++;
        return DISK_OK;
    }
    RecordArrayPop(path);
    while (path->count > 0) {
        top = static_cast<PATH_ENTRY*>(RecordArrayAt(path, path->count - 1));
        if (top->slot + 1 < top->nritems) {
            top->slot++;
            // The inner node's buffer still holds it: deeper reads use lower levels only.
            return DescendToLeaf(tree, path, LevelBuffer(tree, top->level), top->level);
        }
        RecordArrayPop(path);
    }
    *done = true;
    return DISK_OK;
}

// Reads the root into its own level's buffer so that later reads below keep it intact.
int ReadRoot(BTRFS_TREE* tree, u64 root, BTRFS_NODE_HEADER* header, const u8** node)
{
    int result = ReadNode(tree, root, -1, header, node);
    if (result != DISK_OK || header->level == BTRFS_MAX_LEVEL - 1)
        return result;
    u8* home = LevelBuffer(tree, header->level);
    memcpy(home, *node, tree->nodeSize);
    *node = home;
    return DISK_OK;
}

}  // namespace

int BtrfsTreeInit(BTRFS_TREE* tree, const RECORD_ARRAY* map, u32 nodeSize)
{
    tree->map = map;
    tree->nodeSize = nodeSize;
    tree->buffers = static_cast<u8*>(MemAllocArray(BTRFS_MAX_LEVEL, nodeSize));
    return tree->buffers == NULL ? DISK_ERR_NO_MEMORY : DISK_OK;
}

void BtrfsTreeDestroy(BTRFS_TREE* tree)
{
    MemFree(tree->buffers);
    tree->buffers = NULL;
}

int BtrfsTreeSearch(BTRFS_TREE* tree, u64 root, const BTRFS_KEY* key, int* answer,
                    BTRFS_ITEM* item, const u8** data)
{
    *answer = BTRFS_SEARCH_NOT_FOUND;
    BTRFS_NODE_HEADER header;
    const u8* node;
    int result = ReadRoot(tree, root, &header, &node);
    while (result == DISK_OK) {
        if (header.level == 0) {
            for (u32 slot = header.nritems; slot-- > 0;) {
                result = LeafItem(tree, node, slot, item, data);
                if (result != DISK_OK)
                    return result;
                int order = BtrfsCompareKeys(&item->key, key);
                if (order <= 0) {
                    *answer = order == 0 ? BTRFS_SEARCH_EXACT : BTRFS_SEARCH_PRECEDES;
                    return DISK_OK;
                }
            }
            return DISK_OK;
        }
        BTRFS_KEY_POINTER pointer;
        u32 slot = header.nritems;
        while (slot-- > 0) {
            KeyPointer(node, slot, &pointer);
            if (BtrfsCompareKeys(&pointer.key, key) <= 0)
                break;
        }
        if (slot == UINT32_MAX)
            return DISK_OK;   // every key above the search key
        result = ReadNode(tree, pointer.blockptr, (int)header.level - 1, &header, &node);
    }
    return result;
}

int BtrfsTreeWalk(BTRFS_TREE* tree, u64 root, BTRFS_COLLECTOR collector, void* context)
{
    RECORD_ARRAY path;
    RecordArrayInit(&path);
    if (!RecordArrayReserve(&path, sizeof(PATH_ENTRY), 32))
        return DISK_ERR_NO_MEMORY;
    BTRFS_NODE_HEADER header;
    const u8* node;
    int result = ReadRoot(tree, root, &header, &node);
    if (result == DISK_OK) {
        PATH_ENTRY entry = {root, header.nritems, 0, header.level};
        if (!RecordArrayPush(&path, &entry))
            result = DISK_ERR_NO_MEMORY;
    }
    if (result == DISK_OK)
        result = DescendToLeaf(tree, &path, node, header.level);
    bool done = result == DISK_OK && header.level == 0 && header.nritems == 0;   // empty tree
    bool havePrevious = false;
    BTRFS_KEY previous = {0, 0, 0};
    while (result == DISK_OK && !done) {
        const PATH_ENTRY* leaf = static_cast<PATH_ENTRY*>(RecordArrayAt(&path, path.count - 1));
        if (leaf->nritems == 0) {
            result = DISK_ERR_STRUCTURE;   // only a root may be an empty leaf
            break;
        }
        BTRFS_ITEM item;
        const u8* data;
        result = LeafItem(tree, LevelBuffer(tree, 0), leaf->slot, &item, &data);
        if (result != DISK_OK)
            break;
        if (havePrevious && BtrfsCompareKeys(&item.key, &previous) <= 0) {
            result = DISK_ERR_STRUCTURE;
            break;
        }
        previous = item.key;
        havePrevious = true;
        result = collector(&item.key, data, item.dataSize, context);
        if (result == DISK_OK)
            result = StepToNextItem(tree, &path, &done);
    }
    RecordArrayDestroy(&path);
    return result;
}
