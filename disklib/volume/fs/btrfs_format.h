// On-disk records of btrfs that the allocation map reads, decoded to host order.
#ifndef DISKLIB_VOLUME_FS_BTRFS_FORMAT_H
#define DISKLIB_VOLUME_FS_BTRFS_FORMAT_H

#include "disklib/base/types.h"

// Byte sizes and offsets of the little-endian layout that btrfs_format.cpp decodes. The TYPE_
// values are key type bytes.
enum {
    BTRFS_SUPERBLOCK_OFFSET = 65536,
    BTRFS_SUPERBLOCK_SIZE = 3872,
    BTRFS_SYS_CHUNK_ARRAY_OFFSET = 811,
    // ReadSuperblock rejects a larger sysChunkArraySize, so parsing never leaves sysChunkArray.
    BTRFS_SYS_CHUNK_ARRAY_MAX = 2048,
    BTRFS_DISK_KEY_SIZE = 17,
    BTRFS_CHUNK_ITEM_SIZE = 48,
    BTRFS_STRIPE_SIZE = 32,
    BTRFS_HEADER_SIZE = 101,
    BTRFS_ITEM_SIZE = 25,
    BTRFS_KEY_POINTER_SIZE = 33,
    BTRFS_MAX_LEVEL = 8,
    BTRFS_DEVICE_ITEM_SIZE = 98,
    BTRFS_ROOT_ITEM_SIZE = 239,
    BTRFS_ROOT_ITEM_SIZE_EXTENDED = 439,   // root items written by newer tools
    // Offset, inside a root item, of the tree's root node address.
    BTRFS_ROOT_ITEM_BYTENR = 176,
    BTRFS_BLOCK_GROUP_ITEM_SIZE = 24,
    BTRFS_EXTENT_ITEM_MIN_SIZE = 24,
    BTRFS_TYPE_EXTENT_ITEM = 168,
    BTRFS_TYPE_BLOCK_GROUP_ITEM = 192,
    BTRFS_TYPE_ROOT_ITEM = 132,
    BTRFS_TYPE_DEVICE_ITEM = 216,
    BTRFS_TYPE_CHUNK_ITEM = 228,
    BTRFS_EXTENT_TREE_OBJECTID = 2
};

// Order is given by BtrfsCompareKeys. offset depends on type: a chunk item's logical start, and
// the byte length for block-group and extent items.
struct BTRFS_KEY {
    u64 objectid;
    u8 type;
    u64 offset;
};

// Only the decoded fields are kept. Of sysChunkArray, just the first sysChunkArraySize bytes hold
// chunks.
struct BTRFS_SUPERBLOCK {
    u8 magic[8];
    u64 bytenr;
    u64 flags;
    u64 generation;
    u64 root;
    u64 chunkRoot;
    u64 logRoot;
    u64 totalBytes;
    u64 bytesUsed;
    u64 numDevices;
    u32 sectorSize;
    u32 nodeSize;
    u32 leafSize;
    u32 stripeSize;
    u32 sysChunkArraySize;
    u8 sysChunkArray[BTRFS_SYS_CHUNK_ARRAY_MAX];
};

struct BTRFS_CHUNK_ITEM {
    u64 length;
    u64 owner;
    u64 stripeLength;
    u64 type;
    u32 ioAlign;
    u32 ioWidth;
    u32 sectorSize;
    // Up to 65,535 stripes can be declared. ParseChunk checks them against the bytes actually
    // present.
    u16 numStripes;
    u16 subStripes;
};

struct BTRFS_STRIPE {
    u64 devid;
    u64 offset;
};

struct BTRFS_NODE_HEADER {
    u64 bytenr;
    u64 flags;
    u64 generation;
    u64 owner;
    u32 nritems;
    u8 level;
};

struct BTRFS_ITEM {
    BTRFS_KEY key;
    u32 dataOffset;   // from the end of the header
    u32 dataSize;
};

struct BTRFS_KEY_POINTER {
    BTRFS_KEY key;
    // A logical address of the child node, translated through a chunk map.
    u64 blockptr;
    u64 generation;
};

// bytes holds BTRFS_SUPERBLOCK_SIZE bytes.
void BtrfsDecodeSuperblock(const u8* bytes, BTRFS_SUPERBLOCK* superblock);
void BtrfsDecodeKey(const u8* bytes, BTRFS_KEY* key);
// Orders keys by objectid, type, offset, unsigned.
int BtrfsCompareKeys(const BTRFS_KEY* a, const BTRFS_KEY* b);
void BtrfsDecodeChunkItem(const u8* bytes, BTRFS_CHUNK_ITEM* chunk);
void BtrfsDecodeStripe(const u8* bytes, BTRFS_STRIPE* stripe);
void BtrfsDecodeNodeHeader(const u8* bytes, BTRFS_NODE_HEADER* header);
void BtrfsDecodeItem(const u8* bytes, BTRFS_ITEM* item);
void BtrfsDecodeKeyPointer(const u8* bytes, BTRFS_KEY_POINTER* pointer);

#endif
