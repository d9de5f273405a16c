#include "disklib/volume/fs/btrfs_format.h"

#include <cstring>

#include "disklib/base/byte_order.h"

// Superblock at byte 65,536 of the volume, little-endian (first 3,872 bytes read):
//   0 csum[32]  32 fsid[16]  48 u64 bytenr  56 u64 flags  64 magic "_BHRfS_M"
//  72 u64 generation  80 u64 root  88 u64 chunk_root  96 u64 log_root
// 104 u64 log_root_transid 112 u64 total_bytes 120 u64 bytes_used
// 128 u64 root_dir_objectid 136 u64 num_devices 144 u32 sectorsize 148 u32 nodesize
// 152 u32 leafsize 156 u32 stripesize 160 u32 sys_chunk_array_size ...
// 201 device item (98 bytes)  811 sys_chunk_array (up to 2,048 bytes)
void BtrfsDecodeSuperblock(const u8* bytes, BTRFS_SUPERBLOCK* superblock)
{
    memcpy(superblock->magic, bytes + 64, sizeof superblock->magic);
    superblock->bytenr = LoadLe64(bytes + 48);
    superblock->flags = LoadLe64(bytes + 56);
    superblock->generation = LoadLe64(bytes + 72);
    superblock->root = LoadLe64(bytes + 80);
    superblock->chunkRoot = LoadLe64(bytes + 88);
    superblock->logRoot = LoadLe64(bytes + 96);
    superblock->totalBytes = LoadLe64(bytes + 112);
    superblock->bytesUsed = LoadLe64(bytes + 120);
    superblock->numDevices = LoadLe64(bytes + 136);
    superblock->sectorSize = LoadLe32(bytes + 144);
    superblock->nodeSize = LoadLe32(bytes + 148);
    superblock->leafSize = LoadLe32(bytes + 152);
    superblock->stripeSize = LoadLe32(bytes + 156);
    superblock->sysChunkArraySize = LoadLe32(bytes + 160);
    memcpy(superblock->sysChunkArray, bytes + BTRFS_SYS_CHUNK_ARRAY_OFFSET,
           sizeof superblock->sysChunkArray);
}

// Disk key, 17 bytes: 0 u64 objectid, 8 u8 type, 9 u64 offset.
void BtrfsDecodeKey(const u8* bytes, BTRFS_KEY* key)
{
    key->objectid = LoadLe64(bytes + 0);
    key->type = bytes[8];
    key->offset = LoadLe64(bytes + 9);
}

int BtrfsCompareKeys(const BTRFS_KEY* a, const BTRFS_KEY* b)
{
    if (a->objectid != b->objectid)
        return a->objectid < b->objectid ? -1 : 1;
    if (a->type != b->type)
        return a->type < b->type ? -1 : 1;
    if (a->offset != b->offset)
        return a->offset < b->offset ? -1 : 1;
    return 0;
}

// Chunk item, 48 bytes: 0 u64 length, 8 u64 owner, 16 u64 stripe_len, 24 u64 type,
// 32 u32 io_align, 36 u32 io_width, 40 u32 sector_size, 44 u16 num_stripes,
// 46 u16 sub_stripes; then num_stripes stripes.
void BtrfsDecodeChunkItem(const u8* bytes, BTRFS_CHUNK_ITEM* chunk)
{
    chunk->length = LoadLe64(bytes + 0);
    chunk->owner = LoadLe64(bytes + 8);
    chunk->stripeLength = LoadLe64(bytes + 16);
    chunk->type = LoadLe64(bytes + 24);
    chunk->ioAlign = LoadLe32(bytes + 32);
    chunk->ioWidth = LoadLe32(bytes + 36);
    chunk->sectorSize = LoadLe32(bytes + 40);
    chunk->numStripes = LoadLe16(bytes + 44);
    chunk->subStripes = LoadLe16(bytes + 46);
}

// Stripe, 32 bytes: 0 u64 devid, 8 u64 offset (bytes on the device), 16 dev_uuid[16].
void BtrfsDecodeStripe(const u8* bytes, BTRFS_STRIPE* stripe)
{
    stripe->devid = LoadLe64(bytes + 0);
    stripe->offset = LoadLe64(bytes + 8);
}

// Node header, 101 bytes: 0 csum[32], 32 fsid[16], 48 u64 bytenr, 56 u64 flags,
// 64 chunk_tree_uuid[16], 80 u64 generation, 88 u64 owner, 96 u32 nritems, 100 u8 level.
void BtrfsDecodeNodeHeader(const u8* bytes, BTRFS_NODE_HEADER* header)
{
    header->bytenr = LoadLe64(bytes + 48);
    header->flags = LoadLe64(bytes + 56);
    header->generation = LoadLe64(bytes + 80);
    header->owner = LoadLe64(bytes + 88);
    header->nritems = LoadLe32(bytes + 96);
    header->level = bytes[100];
}

// Leaf item, 25 bytes: 0 key, 17 u32 data offset, 21 u32 data size.
void BtrfsDecodeItem(const u8* bytes, BTRFS_ITEM* item)
{
    BtrfsDecodeKey(bytes, &item->key);
    item->dataOffset = LoadLe32(bytes + 17);
    item->dataSize = LoadLe32(bytes + 21);
}

// Key pointer, 33 bytes: 0 key, 17 u64 child logical address, 25 u64 generation.
void BtrfsDecodeKeyPointer(const u8* bytes, BTRFS_KEY_POINTER* pointer)
{
    BtrfsDecodeKey(bytes, &pointer->key);
    pointer->blockptr = LoadLe64(bytes + 17);
    pointer->generation = LoadLe64(bytes + 25);
}
