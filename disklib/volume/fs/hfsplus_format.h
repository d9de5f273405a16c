// On-disk records of HFS+ that the allocation map needs, decoded to host order.
#ifndef DISKLIB_VOLUME_FS_HFSPLUS_FORMAT_H
#define DISKLIB_VOLUME_FS_HFSPLUS_FORMAT_H

#include "disklib/base/types.h"

enum {
    HFSPLUS_SIGNATURE_PLUS = 0x482B,     // "H+"
    HFSPLUS_SIGNATURE_X = 0x4858,        // "HX"
    HFSPLUS_HEADER_OFFSET = 1024,
    HFSPLUS_HEADER_SIZE = 512,
    HFSPLUS_FORK_DATA_SIZE = 80,
    HFSPLUS_EXTENT_RECORD_SIZE = 64,
    HFSPLUS_EXTENTS_FILE_ID = 3,
    HFSPLUS_ALLOCATION_FILE_ID = 6,
    HFSPLUS_ATTRIBUTE_UNMOUNTED = 1u << 8,
    HFSPLUS_ATTRIBUTE_INCONSISTENT = 1u << 11,
    HFSPLUS_NODE_DESCRIPTOR_SIZE = 14,
    HFSPLUS_BTREE_HEADER_SIZE = 106,
    HFSPLUS_EXTENT_KEY_SIZE = 12,        // keyLength field plus a 10-byte key
    HFSPLUS_EXTENT_KEY_LENGTH = 10,
    HFSPLUS_MAX_KEY_LENGTH = 12,         // largest maxKeyLength an extents tree header may give
    HFSPLUS_NODE_LEAF = -1,
    HFSPLUS_NODE_INDEX = 0,
    HFSPLUS_NODE_HEADER = 1
};

struct HFSPLUS_EXTENT_DESCRIPTOR {
    u32 startBlock;
    u32 blockCount;
};

struct HFSPLUS_FORK_DATA {
    u64 logicalSize;
    u32 clumpSize;
    u32 totalBlocks;
    HFSPLUS_EXTENT_DESCRIPTOR extents[8];
};

struct HFSPLUS_VOLUME_HEADER {
    u16 signature;
    u16 version;
    u32 attributes;
    u32 lastMountedVersion;
    u32 journalInfoBlock;
    u32 createDate;
    u32 modifyDate;
    u32 backupDate;
    u32 checkedDate;
    u32 fileCount;
    u32 folderCount;
    u32 blockSize;
    u32 totalBlocks;
    u32 freeBlocks;
    u32 nextAllocation;
    u32 rsrcClumpSize;
    u32 dataClumpSize;
    u32 nextCatalogId;
    u32 writeCount;
    u64 encodingsBitmap;
    u32 finderInfo[8];
    HFSPLUS_FORK_DATA allocationFile;
    HFSPLUS_FORK_DATA extentsFile;
    HFSPLUS_FORK_DATA catalogFile;
    HFSPLUS_FORK_DATA attributesFile;
    HFSPLUS_FORK_DATA startupFile;
};

struct HFSPLUS_NODE_DESCRIPTOR {
    u32 fLink;
    u32 bLink;
    i8 kind;
    u8 height;
    u16 numRecords;
};

struct HFSPLUS_BTREE_HEADER {
    u16 treeDepth;
    u32 rootNode;
    u32 leafRecords;
    u32 firstLeafNode;
    u32 lastLeafNode;
    u16 nodeSize;
    u16 maxKeyLength;
    u32 totalNodes;
    u32 freeNodes;
    u32 clumpSize;
    u8 btreeType;
    u8 keyCompareType;
    u32 attributes;
};

struct HFSPLUS_EXTENT_KEY {
    u16 keyLength;
    u8 forkType;
    u8 pad;
    u32 fileId;
    u32 startBlock;
};

// bytes holds HFSPLUS_HEADER_SIZE bytes.
void HfsPlusDecodeVolumeHeader(const u8* bytes, HFSPLUS_VOLUME_HEADER* header);
// bytes holds HFSPLUS_FORK_DATA_SIZE bytes.
void HfsPlusDecodeForkData(const u8* bytes, HFSPLUS_FORK_DATA* fork);
// bytes holds HFSPLUS_EXTENT_RECORD_SIZE bytes; fills eight descriptors.
void HfsPlusDecodeExtentRecord(const u8* bytes, HFSPLUS_EXTENT_DESCRIPTOR* descriptors);
// bytes holds HFSPLUS_NODE_DESCRIPTOR_SIZE bytes.
void HfsPlusDecodeNodeDescriptor(const u8* bytes, HFSPLUS_NODE_DESCRIPTOR* descriptor);
// bytes holds HFSPLUS_BTREE_HEADER_SIZE bytes.
void HfsPlusDecodeBTreeHeader(const u8* bytes, HFSPLUS_BTREE_HEADER* header);
// bytes holds HFSPLUS_EXTENT_KEY_SIZE bytes.
void HfsPlusDecodeExtentKey(const u8* bytes, HFSPLUS_EXTENT_KEY* key);

#endif
