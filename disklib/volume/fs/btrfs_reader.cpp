/*
 * Reads a btrfs volume in stages to check its structure, then discards everything. BtrfsLoad
 * reserves stripeList, then LoadChunkMap reads the superblock, the system chunks and the chunk
 * tree. It then sorts stripeList, and LoadExtentTree finds the extent root in the root tree
 * through chunkMap and collects block groups and extents. BtrfsOpen runs that load, destroys the
 * reader and declines even on success. BtrfsReaderDestroy re-initialises after freeing, so a
 * destroyed reader can be loaded again.
 */
#include "disklib/volume/fs/btrfs_reader.h"

#include <cstring>

#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/btrfs_chunk_map.h"
#include "disklib/volume/fs/btrfs_tree.h"
#include "disklib/volume/fs/fs_volume_read.h"

BTRFS_READER* BtrfsReaderAlloc()
{
    return static_cast<BTRFS_READER*>(MemAlloc(sizeof(BTRFS_READER)));
}

void BtrfsReaderInit(BTRFS_READER* reader)
{
    reader->firstSector = 0;
    memset(&reader->superblock, 0, sizeof reader->superblock);
    RecordArrayInit(&reader->chunkMap);
    RecordArrayInit(&reader->stripeList);
    reader->extentRoot = 0;
    RecordArrayInit(&reader->blockGroups);
    RecordArrayInit(&reader->extents);
}

void BtrfsReaderDestroy(BTRFS_READER* reader)
{
    RecordArrayDestroy(&reader->chunkMap);
    RecordArrayDestroy(&reader->stripeList);
    RecordArrayDestroy(&reader->blockGroups);
    RecordArrayDestroy(&reader->extents);
    BtrfsReaderInit(reader);
}

namespace {

const u8 kMagic[8] = {'_', 'B', 'H', 'R', 'f', 'S', '_', 'M'};

// Nodes are read whole, so their size bounds every buffer; btrfs uses 4 KiB to 64 KiB.
bool IsValidNodeSize(u32 nodeSize)
{
    // A power of two within 4 KiB to 64 KiB. Example: 16384 & 16383 is 0 and passes; 12288 fails.
    return nodeSize >= 4096 && nodeSize <= 65536 && (nodeSize & (nodeSize - 1)) == 0;
}

int ReadSuperblock(BTRFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount)
{
    u8* bytes = static_cast<u8*>(MemAlloc(BTRFS_SUPERBLOCK_SIZE));
    if (bytes == NULL)
        return DISK_ERR_NO_MEMORY;
    int result = FsVolumeRead(disk, firstSector, sectorCount, BTRFS_SUPERBLOCK_OFFSET,
                              BTRFS_SUPERBLOCK_SIZE, bytes);
    if (result == DISK_OK) {
        BtrfsDecodeSuperblock(bytes, &reader->superblock);
        const BTRFS_SUPERBLOCK* sb = &reader->superblock;
        // The array-size bound keeps BtrfsParseSysChunkArray inside the fixed sysChunkArray.
        if (memcmp(sb->magic, kMagic, sizeof kMagic) != 0 ||
            sb->sysChunkArraySize > BTRFS_SYS_CHUNK_ARRAY_MAX || !IsValidNodeSize(sb->nodeSize))
            result = DISK_ERR_STRUCTURE;
    }
    MemFree(bytes);
    return result;
}

int LoadChunkMap(BTRFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount)
{
    // Stored before anything else, because the system-chunk mappings copy reader->firstSector.
    reader->firstSector = firstSector;
    int result = ReadSuperblock(reader, disk, firstSector, sectorCount);
    if (result != DISK_OK)
        return result;
    RECORD_ARRAY systemMap;
    RecordArrayInit(&systemMap);
    if (!RecordArrayReserve(&systemMap, sizeof(BTRFS_CHUNK_MAPPING), 32))
        return DISK_ERR_NO_MEMORY;
    result = BtrfsParseSysChunkArray(reader, disk, sectorCount, &systemMap);
    if (result == DISK_OK &&
        !RecordArrayReserve(&reader->chunkMap, sizeof(BTRFS_CHUNK_MAPPING), 32))
        result = DISK_ERR_NO_MEMORY;
    if (result == DISK_OK)
        result = BtrfsLoadChunkTree(reader, disk, sectorCount, &systemMap);
    // The system map only bootstraps the chunk tree; later tree reads use chunkMap.
    RecordArrayDestroy(&systemMap);
    return result;
}

// The extent tree's root, from its root item in the root tree.
int FindExtentRoot(BTRFS_READER* reader, BTRFS_TREE* tree, u64* extentRoot)
{
    // The extent tree's root item has objectid 2, type ROOT_ITEM and offset 0. Only an exact match
    // is accepted.
    BTRFS_KEY key = {BTRFS_EXTENT_TREE_OBJECTID, BTRFS_TYPE_ROOT_ITEM, 0};
    int answer;
    BTRFS_ITEM item;
    const u8* data;
    int result = BtrfsTreeSearch(tree, reader->superblock.root, &key, &answer, &item, &data);
    if (result != DISK_OK)
        return result;
    // Root items have grown from 239 to 439 bytes; both carry the root address at 176.
    if (answer != BTRFS_SEARCH_EXACT ||
        (item.dataSize != BTRFS_ROOT_ITEM_SIZE && item.dataSize != BTRFS_ROOT_ITEM_SIZE_EXTENDED))
        return DISK_ERR_STRUCTURE;
    *extentRoot = LoadLe64(data + BTRFS_ROOT_ITEM_BYTENR);
    return DISK_OK;
}

bool IsSectorAligned(const BTRFS_KEY* key)
{
    // The byte address and length must both be whole 512-byte sectors.
    return key->objectid % 512 == 0 && key->offset % 512 == 0;
}

// Block group item, 24 bytes: u64 used, u64 chunk objectid, u64 flags.
// Extent item, at least 24 bytes: u64 refs, u64 generation, u64 flags, then references.
int CollectExtentTreeItem(const BTRFS_KEY* key, const u8* data, u32 size, void* context)
{
    BTRFS_READER* reader = static_cast<BTRFS_READER*>(context);
    if (key->type == BTRFS_TYPE_BLOCK_GROUP_ITEM) {
        if (!IsSectorAligned(key) || size != BTRFS_BLOCK_GROUP_ITEM_SIZE)
            return DISK_ERR_STRUCTURE;
        // The value is the third u64, the block group's flags.
        BTRFS_RANGE group = {key->objectid, key->offset, LoadLe64(data + 16)};
        return RecordArrayPush(&reader->blockGroups, &group) ? DISK_OK : DISK_ERR_NO_MEMORY;
    }
    if (key->type == BTRFS_TYPE_EXTENT_ITEM) {
        if (!IsSectorAligned(key) || size < BTRFS_EXTENT_ITEM_MIN_SIZE)
            return DISK_ERR_STRUCTURE;
        RECORD_ARRAY* extents = &reader->extents;
        if (extents->count > 0) {
            const BTRFS_RANGE* last =
                static_cast<const BTRFS_RANGE*>(RecordArrayAt(extents, extents->count - 1));
            // Extents arrive in key order. The first test keeps the unsigned subtraction from
            // wrapping. Example: after {0x10000, 0x4000}, a start of 0x12000 fails (0x2000 <
            // 0x4000), while 0x14000 passes.
            if (key->objectid < last->start || key->objectid - last->start < last->length)
                return DISK_ERR_STRUCTURE;   // overlaps the extent before it
        }
        // The value is the first u64, the reference count.
        BTRFS_RANGE extent = {key->objectid, key->offset, LoadLe64(data)};
        return RecordArrayPush(extents, &extent) ? DISK_OK : DISK_ERR_NO_MEMORY;
    }
    return DISK_OK;
}

int LoadExtentTree(BTRFS_READER* reader)
{
    BTRFS_TREE tree;
    // The extent tree can lie in any chunk, so it is read through the full chunkMap.
    int result = BtrfsTreeInit(&tree, &reader->chunkMap, reader->superblock.nodeSize);
    u64 extentRoot = 0;
    if (result == DISK_OK)
        result = FindExtentRoot(reader, &tree, &extentRoot);
    if (result == DISK_OK &&
        (!RecordArrayReserve(&reader->blockGroups, sizeof(BTRFS_RANGE), 32) ||
         !RecordArrayReserve(&reader->extents, sizeof(BTRFS_RANGE), 32)))
        result = DISK_ERR_NO_MEMORY;
    if (result == DISK_OK)
        result = BtrfsTreeWalk(&tree, extentRoot, CollectExtentTreeItem, reader);
    // extentRoot is recorded only when the whole walk succeeded.
    if (result == DISK_OK)
        reader->extentRoot = extentRoot;
    BtrfsTreeDestroy(&tree);
    return result;
}

}  // namespace

int BtrfsLoad(BTRFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount)
{
    // stripeList is reserved here and filled during the chunk-tree walk inside LoadChunkMap.
    if (!RecordArrayReserve(&reader->stripeList, sizeof(BTRFS_CHUNK_MAPPING), 32))
        return DISK_ERR_NO_MEMORY;
    int result = LoadChunkMap(reader, disk, firstSector, sectorCount);
    if (result != DISK_OK)
        return result;
    // Sorted by logical, then physical start, so BtrfsReadLogical can search it.
    BtrfsSortMappings(&reader->stripeList);
    return LoadExtentTree(reader);
}

int BtrfsOpen(BTRFS_READER* reader, DISK_HANDLE* disk, u32 firstSector, u32 sectorCount)
{
    int result = BtrfsLoad(reader, disk, firstSector, sectorCount);
    // Destroyed on every outcome. A successful load becomes DISK_ERR_STRUCTURE, and failures keep
    // their own code.
    BtrfsReaderDestroy(reader);
    // Nothing of a btrfs volume is skipped: even a volume read without fault is declined.
    return result == DISK_OK ? DISK_ERR_STRUCTURE : result;
}

int BtrfsGetUsedSectors(BTRFS_READER*, u32, u32 count, u8* bits, u32 firstBit)
{
    // Sets bits firstBit through firstBit + count - 1. The first-sector argument is unused, and a
    // count of 0 sets nothing.
    for (u32 k = 0; k < count; k++)
        BitSet(firstBit + k, bits, true);
    return DISK_OK;
}
