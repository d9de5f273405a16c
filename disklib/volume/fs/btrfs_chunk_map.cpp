/*
 * Builds sorted maps from btrfs logical addresses to byte offsets in the volume and reads through
 * them. BtrfsParseSysChunkArray decodes the superblock's system chunks into a bootstrap map.
 * BtrfsLoadChunkTree walks the chunk tree through that map, putting each chunk's first stripe into
 * the reader's chunkMap and every stripe into stripeList. BtrfsReadLogical binary-searches a
 * sorted map and reads across consecutive mappings. Each mapping carries the disk handle and the
 * volume's sector bounds that FsVolumeRead receives.
 */
#include <cstring>

#include "disklib/base/byte_order.h"
#include "disklib/base/sort.h"
#include "disklib/volume/fs/btrfs_chunk_map.h"
#include "disklib/volume/fs/btrfs_tree.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

// The stripes of one chunk share a logical start, so ties are ordered by physical start. Equal on
// both returns 0.
int CompareMappings(void* context, i32 a, i32 b, void*)
{
    const BTRFS_CHUNK_MAPPING* records = static_cast<const BTRFS_CHUNK_MAPPING*>(context);
    const BTRFS_CHUNK_MAPPING* x = &records[a];
    const BTRFS_CHUNK_MAPPING* y = &records[b];
    if (x->logicalStart != y->logicalStart)
        return x->logicalStart < y->logicalStart ? -1 : 1;
    if (x->physicalStart != y->physicalStart)
        return x->physicalStart < y->physicalStart ? -1 : 1;
    return 0;
}

void SwapMappings(void* context, i32 a, i32 b)
{
    BTRFS_CHUNK_MAPPING* records = static_cast<BTRFS_CHUNK_MAPPING*>(context);
    BTRFS_CHUNK_MAPPING held = records[a];
    records[a] = records[b];
    records[b] = held;
}

// Compares logical starts only, so a search matches a mapping by its exact start address.
int CompareLogicalStart(void* base, u32 index, const void* key, void*)
{
    u64 start = static_cast<const BTRFS_CHUNK_MAPPING*>(base)[index].logicalStart;
    u64 wanted = *static_cast<const u64*>(key);
    return start < wanted ? -1 : (start > wanted ? 1 : 0);
}

// The disk and volume bounds that MakeMapping copies into every mapping.
struct CHUNK_SOURCE {
    DISK_HANDLE* disk;
    u32 firstSector;
    u32 sectorCount;
};

BTRFS_CHUNK_MAPPING MakeMapping(const CHUNK_SOURCE* source, u64 logical, u64 length, u64 physical)
{
    BTRFS_CHUNK_MAPPING mapping = {logical, length, physical, source->disk, source->firstSector,
                                   source->sectorCount};
    return mapping;
}

// Chunk item with its stripes in available bytes: the first stripe maps the chunk into
// chunks, every stripe goes to stripes (when given).
int ParseChunk(const CHUNK_SOURCE* source, u64 logical, const u8* bytes, u32 available,
               RECORD_ARRAY* chunks, RECORD_ARRAY* stripes, u32* used)
{
    if (available < BTRFS_CHUNK_ITEM_SIZE)
        return DISK_ERR_STRUCTURE;
    BTRFS_CHUNK_ITEM chunk;
    BtrfsDecodeChunkItem(bytes, &chunk);
    // The product is widened to u64 so it cannot wrap. The subtraction is safe after the check
    // above. Example: with 112 bytes available, 64 remain, which allows at most 2 stripes.
    if ((u64)chunk.numStripes * BTRFS_STRIPE_SIZE > available - BTRFS_CHUNK_ITEM_SIZE)
        return DISK_ERR_STRUCTURE;
    for (u32 i = 0; i < chunk.numStripes; i++) {
        BTRFS_STRIPE stripe;
        BtrfsDecodeStripe(bytes + BTRFS_CHUNK_ITEM_SIZE + BTRFS_STRIPE_SIZE * i, &stripe);
        BTRFS_CHUNK_MAPPING mapping = MakeMapping(source, logical, chunk.length, stripe.offset);
        // Only stripe 0 goes into chunks. A chunk with zero stripes pushes nothing and still
        // consumes 48 bytes.
        if (i == 0 && !RecordArrayPush(chunks, &mapping))
            return DISK_ERR_NO_MEMORY;
        if (stripes != NULL && !RecordArrayPush(stripes, &mapping))
            return DISK_ERR_NO_MEMORY;
    }
    *used = BTRFS_CHUNK_ITEM_SIZE + BTRFS_STRIPE_SIZE * chunk.numStripes;
    return DISK_OK;
}

struct CHUNK_TREE_CONTEXT {
    CHUNK_SOURCE source;
    RECORD_ARRAY* chunks;
    RECORD_ARRAY* stripes;
};

int CollectChunkTreeItem(const BTRFS_KEY* key, const u8* data, u32 size, void* context)
{
    CHUNK_TREE_CONTEXT* tree = static_cast<CHUNK_TREE_CONTEXT*>(context);
    // Device items are only checked for size. All other types except chunk items are skipped.
    if (key->type == BTRFS_TYPE_DEVICE_ITEM)
        return size == BTRFS_DEVICE_ITEM_SIZE ? DISK_OK : DISK_ERR_STRUCTURE;
    if (key->type != BTRFS_TYPE_CHUNK_ITEM)
        return DISK_OK;
    u32 used;
    // A chunk item's key offset is the chunk's logical start.
    return ParseChunk(&tree->source, key->offset, data, size, tree->chunks, tree->stripes, &used);
}

}  // namespace

void BtrfsSortMappings(RECORD_ARRAY* mappings)
{
    RecordArraySort(mappings, CompareMappings, NULL, SwapMappings);
}

int BtrfsParseSysChunkArray(BTRFS_READER* reader, DISK_HANDLE* disk, u32 sectorCount,
                            RECORD_ARRAY* systemMap)
{
    const BTRFS_SUPERBLOCK* sb = &reader->superblock;
    // reader->firstSector must already be set; LoadChunkMap sets it before calling here.
    CHUNK_SOURCE source = {disk, reader->firstSector, sectorCount};
    u32 size = sb->sysChunkArraySize;
    u32 position = 0;
    while (position < size) {
        // A key must be followed by at least one byte of chunk item. Example: size 17 at position
        // 0 is rejected.
        if (size - position <= BTRFS_DISK_KEY_SIZE)
            return DISK_ERR_STRUCTURE;   // a key without its chunk item
        BTRFS_KEY key;
        BtrfsDecodeKey(sb->sysChunkArray + position, &key);
        position += BTRFS_DISK_KEY_SIZE;
        u32 used;
        // ParseChunk is bounded by the bytes left in the array. With NULL stripes, only first
        // stripes are kept.
        int result = ParseChunk(&source, key.offset, sb->sysChunkArray + position, size - position,
                                systemMap, NULL, &used);
        if (result != DISK_OK)
            return result;
        position += used;
    }
    // Without any system chunk, the chunk tree's nodes could not be located.
    if (systemMap->count == 0)
        return DISK_ERR_STRUCTURE;
    BtrfsSortMappings(systemMap);
    return DISK_OK;
}

int BtrfsLoadChunkTree(BTRFS_READER* reader, DISK_HANDLE* disk, u32 sectorCount,
                       const RECORD_ARRAY* systemMap)
{
    BTRFS_TREE tree;
    // The tree translates node addresses through systemMap. BtrfsTreeDestroy runs whether init
    // succeeded or not.
    int result = BtrfsTreeInit(&tree, systemMap, reader->superblock.nodeSize);
    if (result == DISK_OK) {
        CHUNK_TREE_CONTEXT context = {{disk, reader->firstSector, sectorCount}, &reader->chunkMap,
                                      &reader->stripeList};
        result = BtrfsTreeWalk(&tree, reader->superblock.chunkRoot, CollectChunkTreeItem, &context);
    }
    BtrfsTreeDestroy(&tree);
    return result;
}

int BtrfsReadLogical(const RECORD_ARRAY* map, u64 logical, u32 length, void* buffer)
{
    i32 index = BinarySearch(map->data, map->count, &logical, CompareLogicalStart, NULL);
    if (index < 0)
        return DISK_ERR_STRUCTURE;
    u8* out = static_cast<u8*>(buffer);
    while (length > 0) {
        if ((u32)index >= map->count)
            return DISK_ERR_STRUCTURE;
        const BTRFS_CHUNK_MAPPING* mapping =
            static_cast<const BTRFS_CHUNK_MAPPING*>(RecordArrayAt(map, (u32)index));
        // Past this mapping's end (or into a gap before the next one): nothing maps it.
        if (logical < mapping->logicalStart || logical - mapping->logicalStart >= mapping->length)
            return DISK_ERR_STRUCTURE;
        u64 within = logical - mapping->logicalStart;
        u64 left = mapping->length - within;
        // Each step stops at the mapping's end. Example: a mapping at 0x1000 of length 0x4000 with
        // logical 0x4000 and length 0x2000 gives within 0x3000, left 0x1000 and step 0x1000. The
        // next mapping in order must then start exactly at 0x5000.
        u32 step = left < length ? (u32)left : length;
        // Guards the physical offset sum against wrapping.
        if (mapping->physicalStart > UINT64_MAX - within)
            return DISK_ERR_STRUCTURE;
        int result = FsVolumeRead(mapping->disk, mapping->firstSector, mapping->sectorCount,
                                  mapping->physicalStart + within, step, out);
        if (result != DISK_OK)
            return result;
        out += step;
        length -= step;
        logical += step;
        index++;
    }
    return DISK_OK;
}
